// Every picture of the game by name, as drawn before it is encoded.
#pragma once

#include <QByteArray>
#include <QImage>
#include <map>
#include <string>
#include <string_view>

#include "../catalog.h"

namespace mofuron::art {

class Renderer {
  public:
    explicit Renderer(int scale) : scale_(scale) {}
    // The picture as drawn; null for an unknown name. Scenes shared by several
    // frames are drawn once and kept, so each frame differs from its scene only
    // by what is drawn on top.
    QImage picture(const PictureId& id);
    QImage picture(std::string_view name, int shown = 0);

  private:
    const QImage& scene(const std::string& key, QImage (*draw)(int));
    int scale_;
    std::map<std::string, QImage, std::less<>> scenes_;
};

// The bytes of the file the game embeds: baseline JPEG or PNG.
QByteArray Encode(const QImage& image, PictureFormat format);

// Empty when the help pages' faces are installed under their own names,
// otherwise what is missing.
std::string MissingFonts();

} // namespace mofuron::art
