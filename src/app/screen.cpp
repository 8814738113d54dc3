/*
 * Joins window, input bridge and pads. The click handler is given to both the window and the
 * bridge, so either can pass an item to the game, and padStart decides when startPads() runs, if
 * it does.
 */
#include "app/screen.h"

#include "view/menus.h"

#include <utility>

namespace mofuron::ui {

Screen::Screen(const Form1& form, GameWindow::Click click, KeyFeed::Sink keys, PadStart padStart,
               MsClock clock)
    : window_(form, click), input_(new InputBridge(&window_, std::move(keys), form, click)),
      clock_(std::move(clock)) {
    // A menu takes the keyboard: without a key-up the character would walk on.
    connect(window_.menus(), &MenuBinder::menuOpening, this, [this] { input_->releaseAllKeys(); });
    switch (padStart) {
    case PadStart::AfterFirstFrame:
        connect(&window_, &GameWindow::firstFrameShown, this,
                [this] { startPads(Pads::SdlLoad::OnFirstJoystick); });
        break;
    case PadStart::AtOnce:
        startPads(Pads::SdlLoad::AtOnce);
        break;
    case PadStart::Never:
        break;
    }
}

Screen::~Screen() = default;

void Screen::startPads(Pads::SdlLoad load) {
    // Pads are made at most once; a further call leaves the running ones alone.
    if (!pads_)
        pads_ = std::make_unique<Pads>(*input_, clock_, nullptr, load);
}

} // namespace mofuron::ui
