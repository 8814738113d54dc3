/*
 * A picture name is parsed into an id, whose list and number select the drawing function; the
 * result goes to Encode separately. Skies are cached per Renderer, which has one fixed scale, so
 * the cache key needs no size. MissingFonts checks the faces that the help pages ask for.
 */
#include "render.h"

#include <QBuffer>
#include <QFontInfo>
#include <QImageWriter>

#include "help.h"
#include "skies.h"
#include "sprites.h"

namespace mofuron::art {

// The key alone decides a hit, so each key must keep to one draw function. The reference stays
// valid as more scenes are added, since map insertion moves no elements.
const QImage& Renderer::scene(const std::string& key, QImage (*draw)(int)) {
    auto found = scenes_.find(key);
    if (found == scenes_.end())
        found = scenes_.emplace(key, draw(scale_)).first;
    return found->second;
}

QImage Renderer::picture(std::string_view name, int shown) {
    const auto id = ParseName(name, shown);
    return id ? picture(*id) : QImage();
}

QImage Renderer::picture(const PictureId& id) {
    const PictureList* list = id.list;
    const int n = id.number;
    const int size = id.width();
    // Lists are told apart by address, so an id must point at the catalog's own object; an equal
    // copy would match nothing and give a null image.
    if (list == &kBackList) {
        if (n == 1)
            return scene("blue", BlueSky);
        if (n <= 4) {
            // The deep copy keeps the flare off the cached sky. Numbers 2 to 4 become flare frames
            // 0 to 2.
            QImage frame = scene("sunny", SunnySky).copy();
            DrawFlare(frame, n - 2, scale_);
            return frame;
        }
        if (n <= 8) {
            QImage frame = scene("evening", EveningSky).copy();
            // Number 5 is the bare evening sky; 6 to 8 become flocks 0 to 2.
            if (n > 5)
                DrawBirds(frame, n - 6, scale_);
            return frame;
        }
        // Indexed by n - 9, so numbers must end at 12; number 10, for example, shows no star.
        static constexpr StarSize kTwinkle[] = {StarSize::Normal, StarSize::Gone, StarSize::Small,
                                                StarSize::Large};
        QImage frame = scene("night", NightSky).copy();
        DrawVioletStar(frame, kTwinkle[n - 9], scale_);
        return frame;
    }
    if (list == &kHelpList)
        return RenderHelpPage(n, scale_);
    if (list == &kWindyList)
        return WindyPicture(n, size, scale_);
    if (list == &kMofuronPicture)
        return MofuronPicture(size, scale_);
    if (list == &kBresh1PPicture)
        return Bresh1PPicture(size, scale_);
    if (list == &kBresh2PPicture)
        return Bresh2PPicture(size, scale_);
    // Takes a single size in device pixels, so the scale is multiplied in here.
    if (list == &kIconPicture)
        return IconPicture(size * scale_);
    return {};
}

QByteArray Encode(const QImage& image, PictureFormat format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format == PictureFormat::Jpeg ? "jpeg" : "png");
    if (format == PictureFormat::Jpeg) {
        // Baseline, not progressive: the simplest decoders must read it.
        writer.setProgressiveScanWrite(false);
        writer.setOptimizedWrite(true);
        writer.setQuality(92);
        writer.write(image.convertToFormat(QImage::Format_RGB32));
    } else {
        // For PNG the writer's quality is the inverse of the zlib level: 0 packs tightest.
        writer.setQuality(0);
        writer.write(image);
    }
    return bytes;
}

// QFontInfo reports the font actually matched, so a substituted face shows up as a different
// family name.
std::string MissingFonts() {
    std::string missing;
    for (const HelpFace face : {HelpFace::Gothic, HelpFace::PGothic}) {
        const QFontInfo info(HelpFont({face, 12}));
        if (info.family() != HelpFamily(face))
            missing += HelpFamily(face).toStdString() + ' ';
    }
    return missing;
}

} // namespace mofuron::art
