// Gamepads in the real game window, for bench/pads_bench.sh.
//   pads_bench none | sdl | virtual PROBE-OPTIONS
//       The game as it ships, without the pads, with SDL's controllers and no pad,
//       or with one virtual pad open (pumped on its timer), measured by the probe
//       of bench/window_bench.sh (idle title screen or a rally).
//   pads_bench pump N
//       The cost of one pump of SDL, over N calls, with no pad and with one
//       virtual pad open.
//   pads_bench match
//       Two virtual pads play a whole one-minute 1P VS 2P match from the Start
//       button; the second is unplugged and plugged back mid-match. Fails if any
//       key is left held or a character walks on alone.
#include "window/probe.h"

#include "app/app.h"
#include "app/assemblies.h"
#include "model/tables.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <SDL.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace mofuron;
using namespace mofuron::ui;

namespace {

int AttachPad() {
    const int index = SDL_JoystickAttachVirtual(
        SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    return index < 0 ? -1 : SDL_JoystickGetDeviceInstanceID(index);
}

void DetachPad(int id) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id)
            SDL_JoystickDetachVirtual(i);
    }
}

void SetButton(int id, SDL_GameControllerButton b, bool down) {
    if (SDL_Joystick* j = SDL_JoystickFromInstanceID(id))
        SDL_JoystickSetVirtualButton(j, b, down ? 1 : 0);
}

void SetStick(int id, int x) {
    if (SDL_Joystick* j = SDL_JoystickFromInstanceID(id))
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(x));
}

int PumpCost(Pads& pads, long calls) {
    const auto measure = [&] {
        QElapsedTimer t;
        t.start();
        for (long i = 0; i < calls; ++i)
            pads.pump();
        return static_cast<double>(t.nsecsElapsed()) / static_cast<double>(calls);
    };
    const double none = measure();
    const int id = AttachPad();
    pads.pump();
    const double one = measure();
    DetachPad(id);
    pads.pump();
    std::printf("pump_ns_no_pad=%.1f\npump_ns_one_virtual_pad=%.1f\n", none, one);
    return 0;
}

// Two pads play the match: player 1's pad walks with the D-pad and puffs with the
// south button, player 2's with the stick and the east button, each as the probe's
// scripted players would press the keys.
class MatchPlay : public QObject {
  public:
    MatchPlay(GameDriver& driver, InputBridge& bridge, Pads& pads)
        : driver_(driver), bridge_(bridge), pads_(pads) {
        one_ = AttachPad();
        two_ = AttachPad();
        pads_.pump();
        connect(&timer_, &QTimer::timeout, this, &MatchPlay::step);
        timer_.start(5);
        clock_.start();
    }
    int result() const { return result_; }

  private:
    void fail(const char* what) {
        std::printf("FAILED: %s\n", what);
        result_ = 1;
    }

    void step() {
        const Form1& f = driver_.form();
        const int64_t ms = clock_.elapsed();
        if (phase_ == 0) {
            // The title: one minute, no cold game, then Start on the first pad.
            driver_.click(ItemId::One);
            driver_.click(ItemId::Cold_No);
            SetButton(one_, SDL_CONTROLLER_BUTTON_START, true);
            startPressed_ = ms;
            phase_ = 1;
            return;
        }
        if (phase_ == 1) {
            // Held as a player holds a button, well past a poll of the pads.
            if (ms - startPressed_ >= kPressMs)
                SetButton(one_, SDL_CONTROLLER_BUTTON_START, false);
            if (f.Key_2P == True) {
                std::printf("started by Start: %s\n", f.Player名_2P.Caption.c_str());
                phase_ = 2;
                started_ = ms;
            } else if (ms > 3000) {
                fail("Start did not start 1P VS 2P");
                QApplication::exit(1);
            }
            return;
        }
        if (phase_ == 2 && two_ >= 0 && ms - started_ > 20000) {
            // Unplugged while walking or holding its shot, whatever it held.
            DetachPad(two_);
            two_ = -1;
            held_[3] = held_[4] = held_[5] = false;
            pads_.pump();
            unplugged_ = ms;
            if (f.Timer_2P_L.Enabled() == True || f.Timer_2P_R.Enabled() == True)
                fail("player 2 walks on after the unplug");
            std::printf("unplugged player 2's pad at %.1f s of match clock\n", MatchSeconds(f));
        }
        if (phase_ == 2 && two_ < 0 && ms - unplugged_ > 1500) {
            two_ = AttachPad();
            pads_.pump();
            std::printf("plugged it back: place %d\n", pads_.placeOf(two_));
            if (pads_.placeOf(two_) != 1)
                fail("the pad plugged back is not player 2");
            phase_ = 3;
        }
        if (f.Key_2P != True) {
            // The match is over: let go of everything and look for anything stuck.
            for (int k = 0; k < 6; ++k)
                press(k, false);
            pads_.pump();
            if (bridge_.keyFeed().anyHeld())
                fail("a key is still held");
            if (f.Timer_1P_L.Enabled() == True || f.Timer_1P_R.Enabled() == True)
                fail("player 1 walks on alone");
            std::printf("match over after %.1f s: 1P %s, 2P %s; goals %d\n",
                        static_cast<double>(ms - started_) / 1000, f.Score_1P.Caption.c_str(),
                        f.Score_2P.Caption.c_str(), goals_);
            QApplication::exit(result_);
            timer_.stop();
            return;
        }
        if (f.GOOL(3).Visible == True && !goal_)
            ++goals_;
        goal_ = f.GOOL(3).Visible == True;
        std::array<bool, 6> want = mofuron::bench::PlanKeys(f, held_);
        if (two_ < 0)
            want[3] = want[4] = want[5] = false;
        for (int k = 0; k < 6; ++k)
            press(k, want[k]);
    }

    static double MatchSeconds(const Form1& f) {
        return std::atof(f.残り時間_分.Caption.c_str()) * 60 +
               std::atof(f.残り時間_秒.Caption.c_str());
    }

    void press(int k, bool down) {
        if (held_[size_t(k)] == down)
            return;
        held_[size_t(k)] = down;
        switch (k) {
        case 0:
            SetButton(one_, SDL_CONTROLLER_BUTTON_DPAD_LEFT, down);
            break;
        case 1:
            SetButton(one_, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, down);
            break;
        case 2:
            SetButton(one_, SDL_CONTROLLER_BUTTON_A, down);
            break;
        case 3:
        case 4:
            SetStick(two_, held_[3] ? -32767 : held_[4] ? 32767 : 0);
            break;
        case 5:
            SetButton(two_, SDL_CONTROLLER_BUTTON_B, down);
            break;
        }
    }

    GameDriver& driver_;
    InputBridge& bridge_;
    Pads& pads_;
    QTimer timer_;
    QElapsedTimer clock_;
    int one_ = -1, two_ = -1;
    int phase_ = 0;
    static constexpr int64_t kPressMs = 100;
    int64_t startPressed_ = 0, started_ = 0, unplugged_ = 0;
    int goals_ = 0;
    bool goal_ = false;
    std::array<bool, 6> held_{};
    int result_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    GameApp app(argc, argv, GameApp::Arguments::Callers);
    if (!app.ready())
        return app.status();
    const char* mode = argc > 1 ? argv[1] : "sdl";

    LocalGame game;
    GameDriver& driver = game.driver();
    const bool measured = std::strcmp(mode, "pump") != 0 && argc > 2;
    std::unique_ptr<mofuron::bench::Probe> probe;
    if (measured)
        probe = std::make_unique<mofuron::bench::Probe>(driver, QString::fromUtf8(argv[2]));
    std::string error;
    const bool withPads = std::strcmp(mode, "none") != 0;
    LocalGame::Options o;
    o.pads = withPads ? Screen::PadStart::AtOnce : Screen::PadStart::Never;
    if (!game.start(o, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    GameWindow& window = game.window();
    InputBridge& bridge = game.screen().input();
    Pads* pads = game.screen().pads();
    if (pads && !pads->ready()) {
        std::fprintf(stderr, "SDL's game controllers: %s\n", SDL_GetError());
        return 1;
    }
    if (std::strcmp(mode, "pump") == 0)
        return PumpCost(*pads, argc > 2 ? std::atol(argv[2]) : 100000);
    int virtualPad = -1;
    if (std::strcmp(mode, "virtual") == 0) {
        virtualPad = AttachPad();
        pads->pump();
    }
    app.closeOnTermination(window);
    window.centreOnScreen();
    window.show();
    window.activateWindow();
    std::unique_ptr<MatchPlay> play;
    if (std::strcmp(mode, "match") == 0)
        play = std::make_unique<MatchPlay>(driver, bridge, *pads);
    const int status = app.exec();
    if (virtualPad >= 0)
        DetachPad(virtualPad);
    return status;
}
