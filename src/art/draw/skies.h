// The three stages' skies and the frames drawn on top of them.
#pragma once

#include <QImage>
#include <QPointF>

#include "../catalog.h"

namespace mofuron::art {

// Scenes, in device pixels of `scale` per unit.
QImage BlueSky(int scale);    // soft white clouds
QImage SunnySky(int scale);   // clear, with the sun; the flare frames' scene
QImage EveningSky(int scale); // purple to red to brown, with the sun going down
QImage NightSky(int scale);   // stars, galaxy and nebulae; no violet star

// Frames drawn over a copy of their scene.
void DrawFlare(QImage& sunny, int frame, int scale);   // frame 0..2
void DrawBirds(QImage& evening, int frame, int scale); // frame 0..2

enum class StarSize { Gone, Small, Normal, Large };
void DrawVioletStar(QImage& night, StarSize size, int scale);

// Where the scenes keep their lights, in units; frames leave these alone
// outside the given reach.
inline constexpr QPointF kSun{172, 62};
inline constexpr double kSunCore = 9;
// The evening's horizon and its setting sun, half sunk.
inline constexpr double kEveningHorizon = 191;
inline constexpr QPointF kEveningSun{106, 191};
inline constexpr double kEveningSunRadius = 30;
inline constexpr QPointF kVioletStar{184, 268};
inline constexpr double kVioletStarReach = 44;

} // namespace mofuron::art
