// What a player plays through in every mode: the window, the input bridge that
// feeds the window's keys to the game, and the pads on the bridge's one key
// feed. Every key is let go when a menu opens; that is wired here, once.
#pragma once

#include "input/bridge.h"
#include "input/pads.h"
#include "realtime/clock.h"
#include "view/window.h"

#include <QObject>

#include <functional>
#include <memory>

namespace mofuron::ui {

class Screen : public QObject {
  public:
    // When the pads start: after the first frame (they are not part of it, and
    // SDL is loaded only once the system has a joystick), at once with SDL
    // loaded at once (the benches that play virtual pads), or never.
    enum class PadStart { AfterFirstFrame, AtOnce, Never };

    // The window shows form and passes its clicks to click; the keys go to keys.
    // clock: the pads' auto-repeat clock, by default the system's.
    Screen(const Form1& form, GameWindow::Click click, KeyFeed::Sink keys,
           PadStart padStart = PadStart::AfterFirstFrame, MsClock clock = {});
    ~Screen() override;

    GameWindow& window() { return window_; }
    InputBridge& input() { return *input_; }
    // The pads once started; null before, or when they could not start.
    Pads* pads() { return pads_.get(); }

  private:
    void startPads(Pads::SdlLoad load);

    GameWindow window_;
    InputBridge* input_; // owned by the window
    MsClock clock_;
    // Last: the pads go before the window and its bridge, which they play.
    std::unique_ptr<Pads> pads_;
};

} // namespace mofuron::ui
