// The window's client area below the menu bar: the field and the panel above the
// status bar.
#pragma once

// moc cannot parse the game's Japanese names.
#ifndef Q_MOC_RUN
#include "model/form.h"
#endif

namespace mofuron::ui {

inline constexpr int kClientWidth = 352;
inline constexpr int kClientHeight = static_cast<int>(Form1::ScaleHeight);

} // namespace mofuron::ui
