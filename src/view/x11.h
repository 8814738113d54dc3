// What the X11 window manager is told about the window, beyond what Qt says.
#pragma once

class QWindow;

namespace mofuron::ui {

// Rewrites the window's Motif hints so that the window manager offers moving,
// minimising and closing, but neither a resize border nor a maximise button: Qt
// always adds the resize function. Does nothing on other platforms. Call it after
// Qt has created the native window, and again whenever Qt may have rewritten them.
void OfferNoResizing(QWindow* window);

} // namespace mofuron::ui
