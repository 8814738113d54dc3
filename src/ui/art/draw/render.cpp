/*
 * Draws any catalogued picture by name at the renderer's scale, and packs images into JPEG or PNG
 * bytes. Renderer::picture parses the name and picks the drawing code by list; background frames
 * build on whole scenes that scene keeps for reuse. missingFonts tells whether the faces of the
 * help pages are installed.
 */
#include "render.h"

#include <QBuffer>
#include <QFontInfo>
#include <QImageWriter>

#include "help.h"
#include "skies.h"
#include "sprites.h"

namespace art::draw {

// A hit ignores draw, so each key must stand for one drawing function. The scale is not part of
// the key, so entries hold only for the scale_ they were drawn at.
const QImage& Renderer::scene(const std::string& key, QImage (*draw)(int)) {
    auto found = scenes_.find(key);
    if (found == scenes_.end())
        found = scenes_.emplace(key, draw(scale_)).first;
    return found->second;
}

QImage Renderer::picture(std::string_view name) {
    const auto id = parseName(name);
    if (!id)
        return {};
    const std::string_view list = id->list.name;
    const int n = id->number;
    if (list == "BackList") {
        if (n == 1)
            return scene("blue", skies::blueSky);
        if (n <= 4) {
            // The flare goes on a copy, so the stored sky stays bare for the next frame. Pictures
            // 2 to 4 give flare steps 0 to 2.
            QImage frame = scene("sunny", skies::sunnySky).copy();
            skies::drawFlare(frame, n - 2, scale_);
            return frame;
        }
        if (n <= 8) {
            QImage frame = scene("evening", skies::eveningSky).copy();
            // Picture 5 is the bare evening sky; 6 to 8 add birds in steps 0 to 2.
            if (n > 5)
                skies::drawBirds(frame, n - 6, scale_);
            return frame;
        }
        static constexpr skies::StarSize kTwinkle[] = {
            skies::StarSize::Normal, skies::StarSize::Gone, skies::StarSize::Small,
            skies::StarSize::Large};
        // parseName admits no number above 12, so n - 9 stays within the four sizes: 9 is Normal,
        // 10 Gone, 11 Small, 12 Large.
        QImage frame = scene("night", skies::nightSky).copy();
        skies::drawVioletStar(frame, kTwinkle[n - 9], scale_);
        return frame;
    }
    if (list == "HelpList")
        return help::render(n, scale_);
    if (list == "WindyList")
        return sprites::windy(n, scale_);
    if (list == "Mofuron")
        return sprites::mofuron(scale_);
    if (list == "Bresh_1P")
        return sprites::bresh1P(scale_);
    if (list == "Bresh_2P")
        return sprites::bresh2P(scale_);
    if (list == "icon")
        return sprites::icon(sprites::kSize * scale_);
    return {};
}

QByteArray encode(const QImage& image, Format format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format == Format::Jpeg ? "jpeg" : "png");
    if (format == Format::Jpeg) {
        // Baseline, not progressive: the simplest decoders must read it.
        writer.setProgressiveScanWrite(false);
        writer.setOptimizedWrite(true);
        writer.setQuality(92);
        // JPEG has no alpha channel, so the image is made opaque first.
        writer.write(image.convertToFormat(QImage::Format_RGB32));
    } else {
        // For PNG the writer's quality is the inverse of the zlib level: 0 packs tightest.
        writer.setQuality(0);
        writer.write(image);
    }
    return bytes;
}

std::string missingFonts() {
    std::string missing;
    for (const help::Face face : {help::Face::Gothic, help::Face::PGothic}) {
        // QFontInfo names the font really chosen, so a different family means a substitute took
        // its place.
        const QFontInfo info(help::font({face, 12}));
        if (info.family() != help::family(face))
            missing += help::family(face).toStdString() + ' ';
    }
    // Empty when both faces are present; otherwise each missing family is followed by a space.
    return missing;
}

} // namespace art::draw
