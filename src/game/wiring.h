// The game's wiring: which rule each event of the frame runs.
#pragma once

#include "frame/frame.h"

namespace mofuron {

// The game's handlers for the frame: the load event, both key events, every
// clickable item and the thirteen timers. Needs no context pointer.
const Frame::Handlers& GameHandlers();

} // namespace mofuron
