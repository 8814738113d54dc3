// The small pictures: characters, confetti, the ball, the puffs and the icon.
#pragma once

#include <QImage>
#include <QRgb>

namespace art::sprites {

inline constexpr int kSize = 32;
inline constexpr QRgb kHood1P = qRgb(128, 192, 255);
inline constexpr QRgb kHood2P = qRgb(128, 225, 192);

// WindyList 1..6 at kSize * scale pixels, one-bit mask.
QImage windy(int number, int scale);
QImage mofuron(int scale);
QImage bresh1P(int scale);
QImage bresh2P(int scale);
// The window icon at any pixel size, with soft edges.
QImage icon(int pixels);

} // namespace art::sprites
