// The small pictures: characters, confetti, the ball, the puffs and the icon.
#pragma once

#include <QImage>
#include <QRgb>

#include "../catalog.h"

namespace mofuron::art {

inline constexpr QRgb kHood1P = qRgb(128, 192, 255);
inline constexpr QRgb kHood2P = qRgb(128, 225, 192);

// Each at size * scale pixels, drawn at that size, with a one-bit mask; size is
// the picture's own (kSpriteSize) or a size the window shows it at.
QImage WindyPicture(int number, int size, int scale); // number 1..6
QImage MofuronPicture(int size, int scale);
QImage Bresh1PPicture(int size, int scale);
QImage Bresh2PPicture(int size, int scale);
// The window icon at any pixel size, with soft edges.
QImage IconPicture(int pixels);

} // namespace mofuron::art
