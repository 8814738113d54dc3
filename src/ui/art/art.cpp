#include "art.h"

#include <QFile>
#include <QString>

#include "catalog.h"

// Lives at global scope: the macro declares the resource initialiser there.
static void initPictures() {
    Q_INIT_RESOURCE(mofuron_pictures);
}

namespace art {

namespace {

QString resourcePath(const std::string& file) {
    return QStringLiteral(":/mofuron/art/") + QString::fromStdString(file);
}

QByteArray readResource(const std::string& file) {
    ensureLoaded();
    QFile f(resourcePath(file));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace

void ensureLoaded() {
    static const bool loaded = [] {
        initPictures();
        return true;
    }();
    (void)loaded;
}

QByteArray encoded(std::string_view name, int scale) {
    const auto id = parseName(name);
    if (!id || (scale != 1 && scale != 2))
        return {};
    return readResource(fileName(*id, scale));
}

QImage picture(std::string_view name, int scale) {
    const QByteArray bytes = encoded(name, scale);
    if (bytes.isEmpty())
        return {};
    QImage image = QImage::fromData(bytes);
    if (image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image.convertToFormat(QImage::Format_RGB32);
}

QIcon windowIcon() {
    ensureLoaded();
    // Files, not pixmaps: each size is decoded only when something asks for it.
    QIcon icon;
    for (const int size : kIconSizes)
        icon.addFile(resourcePath(iconFileName(size)), QSize(size, size));
    return icon;
}

} // namespace art
