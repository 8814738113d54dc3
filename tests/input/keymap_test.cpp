// Key events as the platform delivers them (native scan code and keysym, Qt key,
// auto-repeat flag, keypad modifier) against the KeyDown / KeyUp the game gets.
// The events go in where the platform puts them, at the window's platform window.
#include "app/assemblies.h"
#include "input/bridge.h"
#include "input/keymap.h"
#include "model/form.h"
#include "realtime/driver.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace mofuron;
using namespace mofuron::ui;

namespace {

// Writes down every key event that reaches the game: "D97", "U16+1" (with shift).
struct KeyLog {
    explicit KeyLog(GameDriver& driver) {
        QObject::connect(&driver, &GameDriver::keyArrived, [this](bool down, int vk, int shift) {
            if (!log.empty())
                log += ' ';
            log += (down ? 'D' : 'U') + std::to_string(vk) +
                   (shift ? "+" + std::to_string(shift) : "");
        });
    }
    std::string log;
};

// One key as an X11 or Wayland session reports it: evdev scan code + 8, keysym.
struct Key {
    quint32 scan, keysym;
    Qt::Key qt;
    const char* text;
    bool keypad;
};
constexpr Key Space{65, 0x20, Qt::Key_Space, " ", false};
constexpr Key Left{113, 0xff51, Qt::Key_Left, "", false};
constexpr Key Right{114, 0xff53, Qt::Key_Right, "", false};
constexpr Key Kp1{87, 0xffb1, Qt::Key_1, "1", true};
constexpr Key Kp2{88, 0xffb2, Qt::Key_2, "2", true};
constexpr Key Kp3{89, 0xffb3, Qt::Key_3, "3", true};
// The same three keys with Num Lock off, or with Shift held.
constexpr Key Kp1End{87, 0xff9c, Qt::Key_End, "", true};
constexpr Key Kp2Down{88, 0xff99, Qt::Key_Down, "", true};
constexpr Key Kp3PageDown{89, 0xff9b, Qt::Key_PageDown, "", true};
constexpr Key ShiftL{50, 0xffe1, Qt::Key_Shift, "", false};
constexpr Key X{53, 0x78, Qt::Key_X, "x", false};
constexpr Key C{54, 0x63, Qt::Key_C, "c", false};
constexpr Key ShiftZ{52, 0x5a, Qt::Key_Z, "Z", false};
// On a French layout the key where QWERTY has A is printed Q.
constexpr Key AzertyQ{38, 0x71, Qt::Key_Q, "q", false};
constexpr Key VolumeUp{123, 0x1008ff13, Qt::Key_VolumeUp, "", false};
// A platform without native fields (the offscreen one): the Qt key alone.
constexpr Key BareKp1{0, 0, Qt::Key_1, "1", true};
constexpr Key BareKpEnd{0, 0, Qt::Key_End, "", true};
constexpr Key BareX{0, 0, Qt::Key_X, "x", false};

enum class Do { Press, Release, RepeatPress, RepeatRelease, Deactivate, Hide, MenuOpen, MenuClose };
struct Step {
    Do what;
    Key key{};
    Qt::KeyboardModifiers mods{};
};
Step P(Key k, Qt::KeyboardModifiers m = {}) {
    return {Do::Press, k, m};
}
Step R(Key k, Qt::KeyboardModifiers m = {}) {
    return {Do::Release, k, m};
}
Step AP(Key k, Qt::KeyboardModifiers m = {}) {
    return {Do::RepeatPress, k, m};
}
Step AR(Key k, Qt::KeyboardModifiers m = {}) {
    return {Do::RepeatRelease, k, m};
}
const Step Deactivate{Do::Deactivate};
const Step Hide{Do::Hide};
const Step MenuOpen{Do::MenuOpen};
const Step MenuClose{Do::MenuClose};
// As the platform gives it: the state before the event, so a Shift press carries
// no Shift yet and its release does (Qt turns that round for modifier keys).
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;

struct Case {
    const char* what;
    std::vector<Step> steps;
    const char* expected;
};

const Case kCases[] = {
    {"a tap", {P(Space), R(Space)}, "D32 U32"},
    {"held on X11: repeats come as release-press pairs",
     {P(Left), AR(Left), AP(Left), AR(Left), AP(Left), R(Left)},
     "D37 D37 D37 U37"},
    {"held where only presses repeat", {P(Left), AP(Left), AP(Left), R(Left)}, "D37 D37 D37 U37"},
    {"two keys overlapping", {P(Left), P(Right), R(Left), R(Right)}, "D37 D39 U37 U39"},
    {"keypad 1, 2, 3 with Num Lock on",
     {P(Kp1), R(Kp1), P(Kp2), R(Kp2), P(Kp3), R(Kp3)},
     "D97 U97 D98 U98 D99 U99"},
    {"the same keys with Num Lock off are other keys",
     {P(Kp1End), R(Kp1End), P(Kp2Down), R(Kp2Down), P(Kp3PageDown), R(Kp3PageDown)},
     "D35 U35 D40 U40 D34 U34"},
    {"keypad 1 released after Shift comes back as End",
     {P(Kp1), P(ShiftL), R(Kp1End, kShift), R(ShiftL, kShift)},
     "D97 D16+1 U97+1 U16"},
    {"a held key repeats under the name of its press",
     {P(Kp1), P(ShiftL), AR(Kp1End, kShift), AP(Kp1End, kShift), R(Kp1End, kShift)},
     "D97 D16+1 D97+1 U97+1"},
    {"letters by the character on the key, with or without Shift",
     {P(X), R(X), P(C), R(C), P(ShiftZ, kShift), R(ShiftZ, kShift), P(AzertyQ), R(AzertyQ)},
     "D88 U88 D67 U67 D90+1 U90+1 D81 U81"},
    {"releases of keys never pressed", {R(Space), AR(Left), R(Kp1End)}, ""},
    {"a key the game has no code for", {P(VolumeUp), R(VolumeUp)}, ""},
    {"no native fields: the Qt key and the keypad flag",
     {P(BareKp1), R(BareKp1), P(BareKpEnd), R(BareKpEnd), P(BareX), R(BareX)},
     "D97 U97 D35 U35 D88 U88"},
    {"focus lost with keys held: each gets its KeyUp once",
     {P(Left), P(ShiftZ, kShift), Deactivate, R(Left), R(ShiftZ)},
     "D37 D90+1 U37 U90"},
    {"window hidden with a key held", {P(Kp2), Hide, R(Kp2)}, "D98 U98"},
    {"a menu opens: held keys go up, keys are the menu's until it closes",
     {P(Left), MenuOpen, AP(Left), P(Space), R(Space), R(Left), MenuClose},
     "D37 U37"},
    {"a key still held after the menu closes walks again on its next repeat",
     {P(Left), MenuOpen, MenuClose, AR(Left), AP(Left), R(Left)},
     "D37 U37 D37 U37"},
};

TEST(KeyTranslation, EventSequences) {
    for (const Case& c : kCases) {
        Form1 form;
        int64_t now = 0;
        GameDriver driver(form, [&now] { return now; });
        const KeyLog keys(driver);
        driver.start();
        QWidget window;
        window.resize(100, 100);
        window.show();
        InputBridge bridge(&window, DriverKeys(driver), form,
                           [&driver](ItemId id) { return driver.click(id); });
        QMenu menu;
        menu.addAction(QStringLiteral("item"));

        for (const Step& s : c.steps) {
            ++now;
            switch (s.what) {
            case Do::Press:
            case Do::Release:
            case Do::RepeatPress:
            case Do::RepeatRelease: {
                const bool press = s.what == Do::Press || s.what == Do::RepeatPress;
                const bool repeat = s.what == Do::RepeatPress || s.what == Do::RepeatRelease;
                QKeyEvent e(press ? QEvent::KeyPress : QEvent::KeyRelease, s.key.qt,
                            s.mods | (s.key.keypad ? Qt::KeypadModifier : Qt::NoModifier),
                            s.key.scan, s.key.keysym, 0, QString::fromLatin1(s.key.text), repeat);
                QApplication::sendEvent(window.windowHandle(), &e);
                break;
            }
            case Do::Deactivate: {
                QEvent e(QEvent::WindowDeactivate);
                QApplication::sendEvent(&window, &e);
                break;
            }
            case Do::Hide:
                window.hide();
                window.show();
                break;
            case Do::MenuOpen:
                menu.popup(QPoint(10, 10));
                ASSERT_EQ(QApplication::activePopupWidget(), &menu) << c.what;
                break;
            case Do::MenuClose:
                menu.close();
                break;
            }
        }
        EXPECT_EQ(keys.log, c.expected) << c.what;
    }
}

} // namespace

// The cursor and editing keys, and the keys beside them, have one code each
// however the platform names them: by the keysym of the key, of its keypad twin
// with Num Lock off, or by Qt's key alone (keypad or not).
TEST(KeyTranslation, NamedKeysByKeysymKeypadKeysymAndQtKey) {
    struct Case {
        int code;
        uint32_t keysym, keypadKeysym;
        int qtKey;
    };
    const Case cases[] = {
        {36, 0xff50, 0xff95, Qt::Key_Home},     {37, 0xff51, 0xff96, Qt::Key_Left},
        {38, 0xff52, 0xff97, Qt::Key_Up},       {39, 0xff53, 0xff98, Qt::Key_Right},
        {40, 0xff54, 0xff99, Qt::Key_Down},     {33, 0xff55, 0xff9a, Qt::Key_PageUp},
        {34, 0xff56, 0xff9b, Qt::Key_PageDown}, {35, 0xff57, 0xff9c, Qt::Key_End},
        {45, 0xff63, 0xff9e, Qt::Key_Insert},   {46, 0xffff, 0xff9f, Qt::Key_Delete},
        {12, 0xff0b, 0xff9d, Qt::Key_Clear},    {13, 0xff0d, 0xff8d, Qt::Key_Return},
        {9, 0xff09, 0xff89, Qt::Key_Tab},       {32, 0x20, 0xff80, Qt::Key_Space},
        {27, 0xff1b, 0, Qt::Key_Escape},        {8, 0xff08, 0, Qt::Key_Backspace},
        {19, 0xff13, 0, Qt::Key_Pause},         {44, 0xff61, 0, Qt::Key_Print},
        {145, 0xff14, 0, Qt::Key_ScrollLock},   {144, 0xff7f, 0, Qt::Key_NumLock},
        {20, 0xffe5, 0, Qt::Key_CapsLock},      {93, 0xff67, 0, Qt::Key_Menu},
        {16, 0xffe1, 0, Qt::Key_Shift},         {17, 0xffe3, 0, Qt::Key_Control},
        {18, 0xffe9, 0, Qt::Key_Alt},           {91, 0xffeb, 0, Qt::Key_Meta},
        {112, 0xffbe, 0xff91, Qt::Key_F1},      {115, 0xffc1, 0xff94, Qt::Key_F4},
        {135, 0xffd5, 0, Qt::Key_F24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        KeyInput in;
        in.keysym = c.keysym;
        EXPECT_EQ(KeyCodeOf(in), c.code);
        if (c.keypadKeysym) {
            in.keysym = c.keypadKeysym;
            in.keypad = true;
            EXPECT_EQ(KeyCodeOf(in), c.code);
        }
        for (bool keypad : {false, true}) {
            KeyInput bare;
            bare.qtKey = c.qtKey;
            bare.keypad = keypad;
            EXPECT_EQ(KeyCodeOf(bare), c.code) << keypad;
        }
    }
    // The other names of some: right-hand modifiers, Shift+Tab, AltGr, Enter.
    const std::pair<uint32_t, int> others[] = {{0xffe2, 16}, {0xffe4, 17}, {0xffea, 18},
                                               {0xfe03, 18}, {0xfe20, 9},  {0xffe7, 91},
                                               {0xffe8, 92}, {0xffec, 92}};
    for (const auto& [keysym, code] : others) {
        KeyInput in;
        in.keysym = keysym;
        EXPECT_EQ(KeyCodeOf(in), code) << std::hex << keysym;
    }
    for (const auto& [qt, code] : {std::pair<int, int>{Qt::Key_Backtab, 9},
                                   {Qt::Key_Enter, 13},
                                   {Qt::Key_AltGr, 18},
                                   {Qt::Key_VolumeUp, 0}}) {
        KeyInput in;
        in.qtKey = qt;
        EXPECT_EQ(KeyCodeOf(in), code) << std::hex << qt;
    }
    // Keypad digits by Qt's key alone are the keypad's codes, not the digits'.
    KeyInput kp5;
    kp5.qtKey = Qt::Key_5;
    kp5.keypad = true;
    EXPECT_EQ(KeyCodeOf(kp5), 101);
    kp5.keypad = false;
    EXPECT_EQ(KeyCodeOf(kp5), 53);
}
