#include "art/art.h"

#include <QFile>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QString>

#include "art/catalog.h"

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

// Decodes an embedded file as the format it is stored in. With the format named
// and detection off, Qt loads only that format's image plugin (none for PNG, which
// it has built in) rather than every plugin it has, to ask each about the file.
QImage Decode(const std::string& file, PictureFormat format) {
    EnsureLoaded();
    QImageReader reader(ResourcePath(file), format == PictureFormat::Jpeg ? "jpeg" : "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// Three bytes a pixel instead of four: a sky is the largest picture the game
// keeps, and the pieces of it drawn in a frame are small. Converted here, row by
// row, because Qt would share a conversion this large among pool threads that
// would then stay for the rest of the session.
QImage ToRgb888(const QImage& rgb32) {
    QImage out(rgb32.size(), QImage::Format_RGB888);
    if (out.isNull())
        return out;
    for (int y = 0; y < rgb32.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(rgb32.constScanLine(y));
        uchar* to = out.scanLine(y);
        for (int x = 0; x < rgb32.width(); ++x, to += 3) {
            to[0] = static_cast<uchar>(qRed(from[x]));
            to[1] = static_cast<uchar>(qGreen(from[x]));
            to[2] = static_cast<uchar>(qBlue(from[x]));
        }
    }
    return out;
}

// The window icon: each size decoded when the platform asks for it and never
// kept, so the icon costs no memory once the window system has its copy.
class IconEngine final : public QIconEngine {
  public:
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        // The smallest file at least as large as asked for, else the largest.
        int pick = kIconSizes.back();
        for (const int s : kIconSizes) {
            if (s >= size.width() && s >= size.height()) {
                pick = s;
                break;
            }
        }
        QImage image = Decode(IconFileName(pick), PictureFormat::Png);
        if (!image.isNull() && image.size() != size)
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return QPixmap::fromImage(std::move(image));
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int s : kIconSizes)
            sizes.append(QSize(s, s));
        return sizes;
    }
    QIconEngine* clone() const override { return new IconEngine; }
    QString key() const override { return QStringLiteral("mofuron-icon"); }
};

} // namespace

void EnsureLoaded() {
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
    const auto id = ParseName(name, shown);
    if (!id || (scale != 1 && scale != 2))
        return {};
    QImage image = Decode(FileName(*id, scale), id->list->format);
    if (image.isNull())
        return {};
    if (image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return ToRgb888(image.convertToFormat(QImage::Format_RGB32));
}

QIcon WindowIcon() {
    return QIcon(new IconEngine);
}

} // namespace mofuron::art
