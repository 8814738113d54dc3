// Pads through the real input path: SDL's virtual joysticks, opened as game
// controllers, pumped by the pads, their key events through the key feed to the
// driver. The test's clock drives the auto-repeat.
#include "app/assemblies.h"
#include "input/bridge.h"
#include "input/keyfeed.h"
#include "input/keymap.h"
#include "input/pads.h"
#include "model/form.h"
#include "model/keys.h"
#include "model/tables.h"
#include "netplay/netgame.h"
#include "realtime/driver.h"
#include "view/window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace mofuron;
using namespace mofuron::ui;

namespace {

// Notes every key event that reaches the game.
class Recorder : public GameDriver {
  public:
    Recorder(Form1& f, std::function<int64_t()> clock) : GameDriver(f, std::move(clock)) {
        connect(this, &GameDriver::keyArrived, [this](bool down, int vk, int) {
            keys.push_back({down, vk, 0});
        });
    }
    std::vector<KeyEvent> keys;
    std::vector<KeyEvent> take() { return std::exchange(keys, {}); }
};

} // namespace

namespace mofuron::ui {
void PrintTo(const KeyEvent& k, std::ostream* os) {
    *os << (k.down ? "down " : "up ") << k.code;
}
} // namespace mofuron::ui

namespace {

KeyEvent Down(int code) {
    return {true, code, 0};
}
KeyEvent Up(int code) {
    return {false, code, 0};
}

bool WaitFor(const std::function<bool()>& done, int ms = 2000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// One virtual pad: SDL's standard layout, buttons and axes in SDL's own order.
struct VirtualPad {
    int id = -1;
    static VirtualPad Attach() {
        const int index =
            SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        return VirtualPad{SDL_JoystickGetDeviceInstanceID(index)};
    }
    SDL_Joystick* joystick() const { return SDL_JoystickFromInstanceID(id); }
    void button(SDL_GameControllerButton b, bool down) const {
        ASSERT_NE(joystick(), nullptr);
        SDL_JoystickSetVirtualButton(joystick(), b, down ? 1 : 0);
    }
    void leftX(int value) const {
        ASSERT_NE(joystick(), nullptr);
        SDL_JoystickSetVirtualAxis(joystick(), SDL_CONTROLLER_AXIS_LEFTX,
                                   static_cast<Sint16>(value));
    }
    void detach() const {
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id) {
                SDL_JoystickDetachVirtual(i);
                return;
            }
        }
    }
};

struct PadsTest : ::testing::Test {
    Form1 f;
    int64_t now = 0;
    Recorder driver{f, [this] { return now; }};
    QWidget window;
    std::unique_ptr<InputBridge> bridge;
    std::unique_ptr<Pads> pads;
    std::vector<VirtualPad> attached;

    void SetUp() override {
        driver.start();
        window.resize(100, 100);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(WaitFor([&] { return window.isActiveWindow(); }));
        bridge = std::make_unique<InputBridge>(&window, DriverKeys(driver), f,
                                               [this](ItemId id) { return driver.click(id); });
        pads = std::make_unique<Pads>(*bridge, [this] { return now; });
        ASSERT_TRUE(pads->ready());
    }
    void TearDown() override {
        for (const VirtualPad& p : attached)
            p.detach();
        pads.reset();
        bridge.reset();
    }
    // A pad plugged in: the test brings the news a device notification would.
    VirtualPad Plug() {
        attached.push_back(VirtualPad::Attach());
        pads->pump();
        return attached.back();
    }
    void Unplug(const VirtualPad& p) {
        p.detach();
        std::erase_if(attached, [&](const VirtualPad& q) { return q.id == p.id; });
        pads->pump();
    }
    void Button(const VirtualPad& p, SDL_GameControllerButton b, bool down) {
        p.button(b, down);
        pads->pump();
    }
    void Stick(const VirtualPad& p, int x) {
        p.leftX(x);
        pads->pump();
    }
    void Advance(int64_t ms) {
        now += ms;
        pads->repeatDue();
    }
};

enum class Mode { Title, Com, TwoPlayers };

void Enter(Recorder& driver, Mode m) {
    if (m == Mode::Com) {
        ASSERT_TRUE(driver.click(ItemId::一人用));
    }
    if (m == Mode::TwoPlayers) {
        ASSERT_TRUE(driver.click(ItemId::二人用));
    }
}

} // namespace

// Which key each input of each place stands for, in each mode: a tap gives one
// key-down and one key-up of that code, or nothing at all.
TEST_F(PadsTest, EachInputSendsItsPlayersKeyOfTheMode) {
    enum Input { DpadLeft, DpadRight, StickLeft, StickRight, South, East, Other };
    struct Case {
        Mode mode;
        int place;
        int codes[7]; // per input; 0: nothing
    };
    const Case cases[] = {
        {Mode::Title, 0, {}},
        {Mode::Title, 1, {}},
        {Mode::Com, 0, {vk::Left, vk::Right, vk::Left, vk::Right, vk::Space, vk::Space, 0}},
        {Mode::Com, 1, {}},
        {Mode::TwoPlayers,
         0,
         {vk::Numpad2, vk::Numpad3, vk::Numpad2, vk::Numpad3, vk::Numpad1, vk::Numpad1, 0}},
        {Mode::TwoPlayers, 1, {vk::X, vk::C, vk::X, vk::C, vk::Z, vk::Z, 0}},
    };
    const SDL_GameControllerButton others[] = {
        SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y,
        SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_GUIDE,
        SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
        SDL_CONTROLLER_BUTTON_DPAD_UP,
        SDL_CONTROLLER_BUTTON_DPAD_DOWN,
        SDL_CONTROLLER_BUTTON_LEFTSTICK,
    };
    const VirtualPad first = Plug();
    const VirtualPad second = Plug();
    ASSERT_EQ(pads->placeOf(first.id), 0);
    ASSERT_EQ(pads->placeOf(second.id), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " place " << c.place);
        if (f.閉じる.Caption == "ﾀｲﾄﾙに戻る") {
            ASSERT_TRUE(driver.click(ItemId::閉じる));
        }
        Enter(driver, c.mode);
        driver.take();
        const VirtualPad& p = c.place == 0 ? first : second;
        for (int input = DpadLeft; input <= Other; ++input) {
            SCOPED_TRACE(input);
            switch (input) {
            case DpadLeft:
            case DpadRight: {
                const auto b = input == DpadLeft ? SDL_CONTROLLER_BUTTON_DPAD_LEFT
                                                 : SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
                Button(p, b, true);
                Button(p, b, false);
                break;
            }
            case StickLeft:
            case StickRight:
                Stick(p, input == StickLeft ? -32768 : 32767);
                Stick(p, 0);
                break;
            case South:
            case East: {
                const auto b = input == South ? SDL_CONTROLLER_BUTTON_A : SDL_CONTROLLER_BUTTON_B;
                Button(p, b, true);
                Button(p, b, false);
                break;
            }
            case Other:
                for (SDL_GameControllerButton b : others) {
                    Button(p, b, true);
                    Button(p, b, false);
                }
                Stick(p, 0);
                p.leftX(0);
                SDL_JoystickSetVirtualAxis(p.joystick(), SDL_CONTROLLER_AXIS_RIGHTX, -32768);
                SDL_JoystickSetVirtualAxis(p.joystick(), SDL_CONTROLLER_AXIS_LEFTY, 32767);
                pads->pump();
                SDL_JoystickSetVirtualAxis(p.joystick(), SDL_CONTROLLER_AXIS_RIGHTX, 0);
                SDL_JoystickSetVirtualAxis(p.joystick(), SDL_CONTROLLER_AXIS_LEFTY, 0);
                pads->pump();
                break;
            }
            const int code = c.codes[input];
            const std::vector<KeyEvent> want =
                code ? std::vector<KeyEvent>{Down(code), Up(code)} : std::vector<KeyEvent>{};
            EXPECT_EQ(driver.take(), want);
        }
    }
}

// Sequences on one pad in 1P VS COM: holds overlap, repeats follow the one pair
// of auto-repeat constants, and a code held twice is let go once, by the last.
TEST_F(PadsTest, HoldsRepeatsAndOverlapsGiveTheKeysEventsOfAKeyboard) {
    enum Kind { Press, Release, StickTo, Wait };
    struct Act {
        Kind kind;
        int arg; // a button, a stick value or milliseconds
    };
    constexpr int d = int(RepeatDelayMs), i = int(RepeatIntervalMs);
    constexpr int L = SDL_CONTROLLER_BUTTON_DPAD_LEFT, R = SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
                  A = SDL_CONTROLLER_BUTTON_A, B = SDL_CONTROLLER_BUTTON_B;
    struct Case {
        const char* name;
        std::vector<Act> acts;
        std::vector<KeyEvent> want;
    };
    const Case cases[] = {
        {"held left repeats after the delay, then every interval",
         {{Press, L}, {Wait, d - 1}, {Wait, 1}, {Wait, i}, {Wait, i - 1}, {Release, L}},
         {Down(vk::Left), Down(vk::Left), Down(vk::Left), Up(vk::Left)}},
        {"both shot buttons: one code, let go by the last",
         {{Press, A}, {Press, B}, {Release, A}, {Release, B}},
         {Down(vk::Space), Down(vk::Space), Up(vk::Space)}},
        {"d-pad and stick on one side",
         {{Press, L}, {StickTo, -32768}, {Release, L}, {StickTo, 0}},
         {Down(vk::Left), Down(vk::Left), Up(vk::Left)}},
        {"right pressed over left: each lets go of its own",
         {{Press, L}, {Press, R}, {Release, R}, {Release, L}},
         {Down(vk::Left), Down(vk::Right), Up(vk::Right), Up(vk::Left)}},
        {"only the input pressed last repeats, and none once it is released",
         {{Press, A}, {Wait, 100}, {Press, L}, {Wait, d}, {Release, L}, {Wait, d}, {Release, A}},
         {Down(vk::Space), Down(vk::Left), Down(vk::Left), Up(vk::Left), Up(vk::Space)}},
        {"the stick swings from one side to the other",
         {{StickTo, 32767}, {StickTo, -32768}, {StickTo, 0}},
         {Down(vk::Right), Up(vk::Right), Down(vk::Left), Up(vk::Left)}},
    };
    const VirtualPad p = Plug();
    Enter(driver, Mode::Com);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver.take();
        for (const Act& a : c.acts) {
            switch (a.kind) {
            case Press:
            case Release:
                Button(p, SDL_GameControllerButton(a.arg), a.kind == Press);
                break;
            case StickTo:
                Stick(p, a.arg);
                break;
            case Wait:
                Advance(a.arg);
                break;
            }
        }
        EXPECT_EQ(driver.take(), c.want);
        EXPECT_EQ(pads->repeatArmedFor(), std::nullopt);
    }
}

TEST_F(PadsTest, StickHasADeadZoneAndHysteresis) {
    const VirtualPad p = Plug();
    Enter(driver, Mode::Com);
    driver.take();
    constexpr int on = Pads::kStickOn, off = Pads::kStickOff;
    struct Step {
        int x;
        std::vector<KeyEvent> want;
    };
    const Step steps[] = {
        {on - 1, {}},                          // inside the dead zone
        {on, {Down(vk::Right)}},               // walks
        {off, {}},                             // back between the thresholds: still walks
        {(on + off) / 2, {}},                  // wobbling there changes nothing
        {off, {}},                             //
        {off - 1, {Up(vk::Right)}},            // stands
        {on - 1, {}},                          // needs the full push again
        {-(on - 1), {}},                       //
        {-on, {Down(vk::Left)}},               //
        {-off, {}},                            //
        {on, {Up(vk::Left), Down(vk::Right)}}, // straight across
        {-(off - 1), {Up(vk::Right)}},         // past the middle, not far enough
        {0, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.x);
        Stick(p, s.x);
        EXPECT_EQ(driver.take(), s.want);
    }
}

// Two pads play 1P VS 2P; the keyboard holding the same code as a pad keeps it
// down until the last of them lets go.
TEST_F(PadsTest, TwoPadsPlayBothSidesAndShareCodesWithTheKeyboard) {
    const VirtualPad one = Plug();
    const VirtualPad two = Plug();
    Enter(driver, Mode::TwoPlayers);
    driver.take();
    Button(one, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    Button(two, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    Button(two, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(f.Timer_1P_R.Enabled(), True);
    EXPECT_EQ(f.Timer_2P_L.Enabled(), True);
    EXPECT_EQ(f.Hold_2P, 1);
    // Both repeat at once, each its own pressed last.
    Advance(RepeatDelayMs);
    Button(two, SDL_CONTROLLER_BUTTON_A, false);
    Button(one, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    EXPECT_EQ(driver.take(),
              (std::vector<KeyEvent>{Down(vk::Numpad3), Down(vk::X), Down(vk::Z), Down(vk::Numpad3),
                                     Down(vk::Z), Up(vk::Z), Up(vk::Numpad3)}));

    // Keyboard X under pad X, released first and last.
    QWindow* win = window.windowHandle();
    QTest::keyPress(win, Qt::Key_X);
    QTest::keyRelease(win, Qt::Key_X);
    EXPECT_EQ(driver.take(), (std::vector<KeyEvent>{Down(vk::X)}));
    EXPECT_TRUE(f.Timer_2P_L.Enabled());
    QTest::keyPress(win, Qt::Key_X);
    Button(two, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    EXPECT_EQ(driver.take(), (std::vector<KeyEvent>{Down(vk::X)}));
    QTest::keyRelease(win, Qt::Key_X);
    EXPECT_EQ(driver.take(), (std::vector<KeyEvent>{Up(vk::X)}));
    EXPECT_FALSE(f.Timer_2P_L.Enabled());
}

// Places: the lowest free one for a pad plugged in; SDL's order for those there
// at start.
TEST_F(PadsTest, PlugAndUnplugMidHoldReleaseAndRefillTheLowestPlace) {
    const VirtualPad one = Plug();
    const VirtualPad two = Plug();
    const VirtualPad three = Plug();
    EXPECT_EQ(pads->connected(), 3);
    Enter(driver, Mode::TwoPlayers);
    driver.take();
    Button(two, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    Stick(two, -32768);
    Button(two, SDL_CONTROLLER_BUTTON_B, true);
    Button(one, SDL_CONTROLLER_BUTTON_A, true);
    driver.take();
    Unplug(two);
    // All it held is let go, nothing of the other pad's.
    std::vector<KeyEvent> ups = driver.take();
    std::sort(ups.begin(), ups.end(), [](auto& a, auto& b) { return a.code < b.code; });
    EXPECT_EQ(ups, (std::vector<KeyEvent>{Up(vk::C), Up(vk::X), Up(vk::Z)}));
    EXPECT_FALSE(f.Timer_2P_L.Enabled());
    EXPECT_FALSE(f.Timer_2P_R.Enabled());
    EXPECT_EQ(pads->connected(), 2);
    // Nothing of it repeats later.
    Advance(RepeatDelayMs);
    EXPECT_EQ(driver.take(), (std::vector<KeyEvent>{Down(vk::Numpad1)}));

    // Plugged back in mid-match: player 2 again, at once.
    const VirtualPad back = Plug();
    EXPECT_EQ(pads->placeOf(back.id), 1);
    EXPECT_EQ(pads->placeOf(three.id), 2);
    Button(back, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    EXPECT_EQ(driver.take(), (std::vector<KeyEvent>{Down(vk::X)}));
    Unplug(one);
    EXPECT_EQ(driver.take(), (std::vector<KeyEvent>{Up(vk::Numpad1)}));
    const VirtualPad fourth = Plug();
    EXPECT_EQ(pads->placeOf(fourth.id), 0);
}

// A game on the title screen and SDL's controllers, for pads made by the test.
struct PadsAtStart : ::testing::Test {
    void SetUp() override {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER); }
    Form1 f;
    GameDriver driver{f, [] { return int64_t{0}; }};
    QWidget window;
    InputBridge bridge{&window, DriverKeys(driver), f,
                       [this](ItemId id) { return driver.click(id); }};
};

TEST_F(PadsAtStart, TakeSdlsOrder) {
    std::vector<int> ids;
    for (int n = 0; n < 3; ++n)
        ids.push_back(VirtualPad::Attach().id);
    {
        Pads pads(bridge);
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(pads.placeOf(ids[size_t(n)]), n);
        // SDL's own news of them opens nothing twice.
        pads.pump();
        EXPECT_EQ(pads.connected(), 3);
    }
    for (int id : ids)
        VirtualPad{id}.detach();
}

// The game's pads wait for a joystick before SDL starts: with none on the system,
// even a virtual pad SDL knows of is not opened, and nothing is pumped.
TEST_F(PadsAtStart, OnFirstJoystickStartNothingWithoutAJoystick) {
    QDir input(QStringLiteral("/dev/input"));
    if (!input.entryList({QStringLiteral("js*")}, QDir::System).isEmpty())
        GTEST_SKIP() << "this machine has a joystick";
    const int id = VirtualPad::Attach().id;
    {
        Pads pads(bridge, nullptr, nullptr, Pads::SdlLoad::OnFirstJoystick);
        EXPECT_FALSE(pads.ready());
        pads.pump();
        EXPECT_EQ(pads.placeOf(id), -1);
        EXPECT_EQ(pads.connected(), 0);
    }
    VirtualPad{id}.detach();
}

// Without SDL no pad works: standard error says why, once, and the game goes on.
TEST(PadsWithoutSdl, SayOnceWhy) {
    struct Case {
        const char* library;
        std::string why;
    };
    const Case cases[] = {
        {"libmofuron-none.so.0",
         "SDL 2 cannot be loaded: libmofuron-none.so.0: cannot open shared object file"},
        {"libc.so.6", "SDL 2 cannot be loaded: libc.so.6 has no SDL_SetHint"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        char errPath[] = "/tmp/mofuron_pads_err.XXXXXX";
        const int err = ::mkstemp(errPath);
        ASSERT_GE(err, 0);
        std::fflush(stderr);
        const int saved = ::dup(2);
        ::dup2(err, 2);
        {
            Form1 f;
            GameDriver driver(f, [] { return int64_t{0}; });
            QWidget window;
            InputBridge bridge(&window, DriverKeys(driver), f, [](ItemId) { return false; });
            Pads pads(bridge, nullptr, nullptr, Pads::SdlLoad::AtOnce, c.library);
            EXPECT_FALSE(pads.ready());
            pads.pump();
            EXPECT_EQ(pads.connected(), 0);
        }
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        std::string said(4096, '\0');
        said.resize(size_t(std::max<ssize_t>(0, ::pread(err, said.data(), said.size(), 0))));
        ::close(err);
        ::unlink(errPath);
        EXPECT_EQ(said.find("mofuron: game controllers cannot be used (" + c.why), 0u) << said;
        EXPECT_TRUE(said.ends_with("; play with the keyboard\n")) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

TEST_F(PadsTest, StartClicksTheModeOfThePadsOnlyOnTheTitleScreen) {
    // One pad: 1P VS COM.
    const VirtualPad one = Plug();
    Button(one, SDL_CONTROLLER_BUTTON_START, true);
    Button(one, SDL_CONTROLLER_BUTTON_START, false);
    EXPECT_EQ(f.Player名_2P.Caption, "COM");
    EXPECT_EQ(f.Key_1P_Arrow, True);
    EXPECT_TRUE(driver.take().empty()); // Start is no key
    // In a match: nothing, also with a second pad.
    const VirtualPad two = Plug();
    Button(two, SDL_CONTROLLER_BUTTON_START, true);
    Button(two, SDL_CONTROLLER_BUTTON_START, false);
    EXPECT_EQ(f.Key_1P_Arrow, True);
    EXPECT_EQ(f.Key_2P, 0);
    // Over a help page on the title: nothing.
    ASSERT_TRUE(driver.click(ItemId::閉じる));
    ASSERT_TRUE(driver.click(ItemId::ルール2));
    Button(one, SDL_CONTROLLER_BUTTON_START, true);
    Button(one, SDL_CONTROLLER_BUTTON_START, false);
    EXPECT_EQ(f.Key_1P_Pad, 0);
    EXPECT_EQ(f.説明.Visible, True);
    // Page closed, two pads: 1P VS 2P.
    ASSERT_TRUE(driver.click(ItemId::説明終了));
    Button(two, SDL_CONTROLLER_BUTTON_START, true);
    Button(two, SDL_CONTROLLER_BUTTON_START, false);
    EXPECT_EQ(f.Player名_2P.Caption, "2P");
    EXPECT_EQ(f.Key_1P_Pad, True);
    EXPECT_EQ(f.Key_2P, True);
    // Back on the title with only the second pad: it closes up to player 1.
    ASSERT_TRUE(driver.click(ItemId::閉じる));
    Unplug(one);
    Button(two, SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(f.Key_1P_Arrow, True);
    EXPECT_EQ(pads->placeOf(two.id), 0);
    Button(two, SDL_CONTROLLER_BUTTON_START, false);
    Button(two, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(driver.take(), (std::vector<KeyEvent>{Down(vk::Space)}));
}

TEST_F(PadsTest, LosingTheFocusReleasesThePadsKeysUntilPressedAgain) {
    const VirtualPad p = Plug();
    Enter(driver, Mode::Com);
    driver.take();
    Button(p, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    QWidget other;
    other.resize(50, 50);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return !window.isActiveWindow(); }));
    EXPECT_EQ(driver.take(), (std::vector<KeyEvent>{Down(vk::Left), Up(vk::Left)}));
    EXPECT_FALSE(f.Timer_1P_L.Enabled());
    // Held on, pressed anew, released: the game hears nothing while elsewhere.
    Advance(RepeatDelayMs);
    Button(p, SDL_CONTROLLER_BUTTON_A, true);
    Button(p, SDL_CONTROLLER_BUTTON_A, false);
    Button(p, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    EXPECT_TRUE(driver.take().empty());
    // Back: a new press plays.
    window.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return window.isActiveWindow(); }));
    Button(p, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(driver.take(), (std::vector<KeyEvent>{Down(vk::Space)}));
}

// Nothing is armed for pads that are not there; a virtual pad (no device node)
// is pumped on the short timer while it is open, and its input arrives by it.
TEST_F(PadsTest, OnlyANodelessPadIsPumpedOnATimer) {
    EXPECT_FALSE(pads->pumpTimerActive());
    EXPECT_EQ(pads->repeatArmedFor(), std::nullopt);
    const VirtualPad p = Plug();
    EXPECT_TRUE(pads->pumpTimerActive());
    EXPECT_LE(pads->pumpInterval(), 4);
    Enter(driver, Mode::Com);
    driver.take();
    p.button(SDL_CONTROLLER_BUTTON_B, true); // no pump by the test
    EXPECT_TRUE(WaitFor([&] { return !driver.keys.empty(); }));
    EXPECT_EQ(driver.take(), (std::vector<KeyEvent>{Down(vk::Space)}));
    p.button(SDL_CONTROLLER_BUTTON_B, false);
    EXPECT_TRUE(WaitFor([&] { return !driver.keys.empty(); }));
    EXPECT_EQ(driver.take(), (std::vector<KeyEvent>{Up(vk::Space)}));
    Unplug(p);
    EXPECT_FALSE(pads->pumpTimerActive());
}

// A network session of two games in this process, on loopback; the joiner
// (player 2, top) has the pads, and its window the focus.
struct NetworkPads : ::testing::Test {
    std::unique_ptr<NetworkGame> host, joiner;
    std::unique_ptr<Pads> pads;
    std::vector<VirtualPad> attached;

    void SetUp() override {
        QString error;
        NetOptions o;
        o.bind = QStringLiteral("127.0.0.1");
        o.port = 0;
        o.version = QStringLiteral("pads");
        host = std::make_unique<NetworkGame>(o, error, Screen::PadStart::Never);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        o.mode = NetOptions::Mode::Join;
        o.address = QStringLiteral("127.0.0.1:%1").arg(host->driver().port());
        joiner = std::make_unique<NetworkGame>(o, error, Screen::PadStart::Never);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // Waiting for the session, the joiner's game is a local one. Asked before
        // the loop runs again: on loopback the handshake may finish while the
        // window is being activated.
        EXPECT_FALSE(joiner->driver().networkSession());
        joiner->window().show();
        joiner->window().activateWindow();
        ASSERT_TRUE(WaitFor([&] { return joiner->window().isActiveWindow(); }));
        pads = std::make_unique<Pads>(joiner->screen().input());
        ASSERT_TRUE(pads->ready());
        ASSERT_TRUE(WaitFor(
            [&] { return joiner->driver().networkSession() && host->driver().networkSession(); },
            10000));
    }
    void TearDown() override {
        for (const VirtualPad& p : attached)
            p.detach();
        pads.reset();
        joiner.reset();
        host.reset();
    }
    VirtualPad Plug() {
        attached.push_back(VirtualPad::Attach());
        pads->pump();
        return attached.back();
    }
    void Button(const VirtualPad& p, SDL_GameControllerButton b, bool down) {
        p.button(b, down);
        pads->pump();
    }
    // Whether each side walks left on both games: the joiner's at once, the
    // host's once the input has crossed.
    static bool Walks(const Form1& f, bool bottom, bool top) {
        return (f.Timer_1P_L.Enabled() != 0) == bottom && (f.Timer_2P_L.Enabled() != 0) == top;
    }
    bool BothShow(bool bottom, bool top) {
        return Walks(joiner->form(), bottom, top) &&
               WaitFor([&] { return Walks(host->form(), bottom, top); }, 3000);
    }
};

// The first pad plays the joiner's side, translated as its keyboard's player-1
// keys are; a second pad plays nothing; Start with one pad chooses 1P VS 2P.
TEST_F(NetworkPads, TheFirstPadPlaysTheLocalSideAndStartChoosesTwoPlayers) {
    // One pad alone: a local game would start 1P VS COM.
    const VirtualPad one = Plug();
    Button(one, SDL_CONTROLLER_BUTTON_START, true);
    Button(one, SDL_CONTROLLER_BUTTON_START, false);
    EXPECT_EQ(joiner->form().Key_2P, True);
    EXPECT_EQ(joiner->form().Player名_2P.Caption, "2P");
    ASSERT_TRUE(WaitFor([&] { return host->form().Key_2P == True; }, 3000));

    // Player 1's keypad key of the mode becomes the joiner's own, on both sides.
    Button(one, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    EXPECT_TRUE(BothShow(false, true));
    Button(one, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    EXPECT_TRUE(BothShow(false, false));

    // A second pad plays nothing in a session.
    const VirtualPad two = Plug();
    ASSERT_EQ(pads->placeOf(two.id), 1);
    Button(two, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    EXPECT_TRUE(BothShow(false, false));
    Button(two, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);

    // Keys are let go when the window loses the focus, the pads' with the keyboard's.
    Button(one, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    ASSERT_TRUE(BothShow(false, true));
    host->window().show();
    host->window().activateWindow();
    ASSERT_TRUE(WaitFor([&] { return !joiner->window().isActiveWindow(); }));
    EXPECT_TRUE(BothShow(false, false));
    Button(one, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
}

// The feed on its own: a code held by several sources is let go by the last, and
// a release of everything lets each code go once, oldest first.
TEST(KeyFeed, LastHolderLetsGoAndReleaseAllSendsEachCodeOnce) {
    std::vector<KeyEvent> sent;
    KeyFeed feed([&](bool down, int code, int) { sent.push_back({down, code, 0}); });
    feed.down(KeyFeed::kKeyboard, vk::X, 0);
    feed.down(7, vk::X, 0);
    feed.down(7, vk::Z, 0);
    feed.down(8, vk::Z, 0);
    feed.up(KeyFeed::kKeyboard, vk::X, 0);
    EXPECT_TRUE(feed.holds(7, vk::X));
    EXPECT_FALSE(feed.holds(KeyFeed::kKeyboard, vk::X));
    feed.down(KeyFeed::kKeyboard, vk::Space, 0);
    feed.releaseAll();
    EXPECT_FALSE(feed.anyHeld());
    EXPECT_EQ(sent, (std::vector<KeyEvent>{Down(vk::X), Down(vk::X), Down(vk::Z), Down(vk::Z),
                                           Down(vk::Space), Up(vk::X), Up(vk::Z), Up(vk::Space)}));
    // A key never held still reaches the game on its release, as before.
    sent.clear();
    feed.up(KeyFeed::kKeyboard, vk::C, 0);
    EXPECT_EQ(sent, (std::vector<KeyEvent>{Up(vk::C)}));
}
