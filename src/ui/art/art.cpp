/*
 * Serves the game's pictures from Qt resources built into the program, as raw file bytes or as
 * decoded images. Picture builds on Encoded, which checks the name and scale and reads the
 * matching file. Both readers of resources register them first through EnsureLoaded, so callers
 * need no set-up call. Images are not cached here.
 */
#include "art.h"

#include <QFile>
#include <QString>

#include "catalog.h"

// Lives at global scope: the macro declares the resource initialiser there.
static void InitPictures() {
    Q_INIT_RESOURCE(mofuron_pictures);
}

namespace mofuron::art {

namespace {

QString ResourcePath(const std::string& file) {
    return QStringLiteral(":/mofuron/art/") + QString::fromStdString(file);
}

QByteArray ReadResource(const std::string& file) {
    EnsureLoaded();
    QFile f(ResourcePath(file));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace

void EnsureLoaded() {
    // A local static is initialised once, even with several threads calling, so repeated calls
    // cost almost nothing.
    static const bool loaded = [] {
        InitPictures();
        return true;
    }();
    (void)loaded;
}

QByteArray Encoded(std::string_view name, int scale, int shown) {
    const auto id = ParseName(name, shown);
    if (!id || (scale != 1 && scale != 2))
        return {};
    return ReadResource(FileName(*id, scale));
}

QImage Picture(std::string_view name, int scale, int shown) {
    const QByteArray bytes = Encoded(name, scale, shown);
    // Covers an unknown name, a wrong scale and an unreadable file alike.
    if (bytes.isEmpty())
        return {};
    QImage image = QImage::fromData(bytes);
    // These are the formats Qt's raster painter handles fastest, so the conversion is paid once
    // here and not at every paint.
    if (image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image.convertToFormat(QImage::Format_RGB32);
}

QIcon WindowIcon() {
    EnsureLoaded();
    // Files, not pixmaps: each size is decoded only when something asks for it.
    QIcon icon;
    for (const int size : kIconSizes)
        icon.addFile(ResourcePath(IconFileName(size)), QSize(size, size));
    return icon;
}

} // namespace mofuron::art
