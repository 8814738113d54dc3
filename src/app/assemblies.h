// The program's assemblies, one per mode: a local game, a network game, an
// onlooker's and a replay. Each is one object made of the same parts: something that owns a frame
// and is told a clock, the window with the input bridge and the pads on one key
// feed (a Screen), and optionally a file of whole lines. main() only chooses.
#pragma once

#include "app/screen.h"
#include "netplay/netgame.h"
#include "netplay/watch.h"
#include "realtime/clock.h"
#include "realtime/driver.h"
#include "recording/recorder.h"
#include "recording/replay.h"

#include <memory>
#include <optional>
#include <string>

namespace mofuron::ui {

class GameApp;

// The window's keys as a driver's key events.
KeyFeed::Sink DriverKeys(GameDriver& driver);
// Shows window the driver's game after every batch, closes the window when the
// game ends and ends the game when the window closes.
void ShowDriven(GameWindow& window, GameDriver& driver);
// Shows window in the middle of its screen and runs the event loop until it
// closes; a termination signal closes it like its close button. The exit status.
int Play(GameApp& app, GameWindow& window);

// A game on this machine: one player against the computer or two on one keyboard.
class LocalGame {
  public:
    struct Options {
        std::string record; // the recording's file name (its bytes), or empty
        bool recordStates = false;
        Screen::PadStart pads = Screen::PadStart::AfterFirstFrame;
    };

    // The game and its driver, not started yet: whoever watches the driver from
    // its first event on attaches here. clock: by default the system's.
    explicit LocalGame(MsClock clock = {});
    // Runs the load event, opens the recording and puts up the window (not shown
    // yet). False with a line for standard error when the recording cannot be
    // opened.
    bool start(const Options& options, std::string& error);

    Form1& form() { return form_; }
    GameDriver& driver() { return driver_; }
    // After start().
    Screen& screen() { return *screen_; }
    GameWindow& window() { return screen_->window(); }

  private:
    MsClock clock_;
    Form1 form_;
    GameDriver driver_;
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<Screen> screen_;
};

// A game played with another machine: the network driver in the window. The
// window's keys and the first pad play as player 1 alone would; the driver turns
// them into this side's keys.
class NetworkGame {
  public:
    // Starts listening or joining; error is set (and nothing else happens) when
    // that cannot start. clock: by default the system's.
    NetworkGame(const NetOptions& options, QString& error,
                Screen::PadStart pads = Screen::PadStart::AfterFirstFrame, MsClock clock = {});

    NetworkDriver& driver() { return driver_; }
    const Form1& form() const { return driver_.form(); }
    Screen& screen() { return *screen_; }
    GameWindow& window() { return screen_->window(); }
    // After the window has closed: settles the end with the other side.
    void finish() { driver_.finish(); }
    // The window closed because the player asked to try a failed join again.
    bool retryJoin() const { return retry_; }

  private:
    // The network line, the title and the menu the session holds off.
    void show();

    NetworkDriver driver_;
    std::unique_ptr<Screen> screen_;
    std::optional<uint16_t> menuSeen_; // the screen shown when the open menu opened
    bool stopNotice_ = false;          // the notice says the session stopped the match
    bool retry_ = false;
};

// A session watched through the lobby: the window shows the onlooker's game and
// says whose it is; only the quit item can be clicked, and no key plays.
class WatchGame {
  public:
    // Starts watching; error is set (and nothing else happens) when the record
    // cannot be opened. clock: by default the system's.
    WatchGame(const WatchOptions& options, QString& error, MsClock clock = {});

    WatchDriver& driver() { return driver_; }
    GameWindow& window() { return window_; }
    // After the window has closed: the record as far as it was watched.
    void finish() { driver_.finish(); }

  private:
    void show();

    WatchDriver driver_;
    GameWindow window_;
};

// A recording played back: the window shows the replay's own game and its keys
// seek and pause; the quit item ends the replay and nothing else can be clicked.
class ReplayGame {
  public:
    explicit ReplayGame(const script::Script& script, MsClock clock = {});

    ReplayPlayer& player() { return player_; }
    GameWindow& window() { return window_; }

  private:
    ReplayPlayer player_;
    GameWindow window_;
};

} // namespace mofuron::ui
