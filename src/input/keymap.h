// Turns the toolkit's key events into the key codes and the KeyDown / KeyUp events
// the game's handlers expect. Plain C++ so that it can be tested without a window.
#pragma once

#include "model/keys.h"

#include <cstdint>
#include <optional>
#include <vector>

// The other keys of the classic desktop virtual-key set, beside the game's own
// (model/keys.h), so that every key has a sensible code of its own.
namespace mofuron::vk {
inline constexpr int Back = 8, Tab = 9, Clear = 12, Return = 13, Shift = 16, Control = 17, Alt = 18,
                     Pause = 19, CapsLock = 20, Escape = 27, PageUp = 33, PageDown = 34, End = 35,
                     Home = 36, Up = 38, Down = 40, PrintScreen = 44, Insert = 45, Delete = 46,
                     Digit0 = 48, A = 65, LeftSuper = 91, RightSuper = 92, Apps = 93, Numpad0 = 96,
                     Multiply = 106, Add = 107, Separator = 108, Subtract = 109, Decimal = 110,
                     Divide = 111, F1 = 112, NumLock = 144, ScrollLock = 145;
} // namespace mofuron::vk

namespace mofuron::ui {

// What the toolkit tells about one key event. The keysym is the X11 / XKB keysym,
// which Qt gives as the native virtual key on X11 and Wayland alike; 0 where the
// platform gives none. The Qt key code is kept as a plain number.
struct KeyInput {
    bool press = true;
    uint32_t scanCode = 0;
    uint32_t keysym = 0;
    int qtKey = 0;
    char32_t text = 0; // the first character of the event's text, 0 if none
    bool autoRepeat = false;
    bool keypad = false;
    int shift = 0; // 1 Shift, 2 Ctrl, 4 Alt, as the handlers receive it
};

struct KeyEvent {
    bool down;
    int code;
    int shift;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The code of the key an event names, or 0 for a key the game has no code for.
int KeyCodeOf(const KeyInput& in);

// Pairs presses with releases. Every press, first or repeated, gives a KeyDown;
// a release gives one KeyUp with the code of its press, so a key keeps its code
// while held even if it comes back under another name (keypad 1 with Shift comes
// back as End). Repeat releases and releases of keys never pressed give nothing.
class KeyTranslator {
  public:
    std::optional<KeyEvent> Translate(const KeyInput& in);

    // Forgets every key still held: their releases give nothing (the key feed
    // sends the KeyUps of whatever was held).
    void ReleaseAll();

    bool AnyHeld() const { return !held_.empty(); }

  private:
    struct Held {
        uint64_t key; // the scan code, or the code itself where there is no scan code
        int code;
    };
    std::vector<Held> held_;
};

// Qt's key numbers for the keys named here, so that this file needs no Qt header
// (input.cpp checks them against Qt's own).
namespace qtkey {
inline constexpr int Escape = 0x01000000, Tab = 0x01000001, Backtab = 0x01000002,
                     Backspace = 0x01000003, Return = 0x01000004, Enter = 0x01000005,
                     Insert = 0x01000006, Delete = 0x01000007, Pause = 0x01000008,
                     Print = 0x01000009, Clear = 0x0100000b, Home = 0x01000010, End = 0x01000011,
                     Left = 0x01000012, Up = 0x01000013, Right = 0x01000014, Down = 0x01000015,
                     PageUp = 0x01000016, PageDown = 0x01000017, Shift = 0x01000020,
                     Control = 0x01000021, Meta = 0x01000022, Alt = 0x01000023,
                     CapsLock = 0x01000024, NumLock = 0x01000025, ScrollLock = 0x01000026,
                     F1 = 0x01000030, F24 = 0x01000047, Menu = 0x01000055, AltGr = 0x01001103,
                     Space = 0x20, Asterisk = 0x2a, Plus = 0x2b, Comma = 0x2c, Minus = 0x2d,
                     Period = 0x2e, Slash = 0x2f, Digit0 = 0x30, Digit9 = 0x39, A = 0x41, Z = 0x5a;
} // namespace qtkey

} // namespace mofuron::ui
