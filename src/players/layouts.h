// The three key layouts: which keys walk and shoot for which side, and when.
// The rules read them, and so does every input that stands in for a keyboard.
#pragma once

#include "model/form.h"
#include "model/keys.h"
#include "model/sides.h"

#include <cstdint>

namespace mofuron {

struct KeyLayout {
    int16_t Form1::*live; // -1 while the layout plays
    Side side;
    int left, right, shot;
    bool releasesWhenOff; // its key-ups act whatever the flag says
};

inline constexpr KeyLayout KeyLayouts[] = {
    // Player 1 against the computer.
    {&Form1::Key_1P_Arrow, Side::Bottom, vk::Left, vk::Right, vk::Space, true},
    // Player 1 in the two-player game.
    {&Form1::Key_1P_Pad, Side::Bottom, vk::Numpad2, vk::Numpad3, vk::Numpad1, true},
    // Player 2.
    {&Form1::Key_2P, Side::Top, vk::X, vk::C, vk::Z, false},
};

// What a key does in its layout.
enum class KeyRole : uint8_t { Left, Right, Shot };

inline int KeyOf(const KeyLayout& l, KeyRole role) {
    switch (role) {
    case KeyRole::Left:
        return l.left;
    case KeyRole::Right:
        return l.right;
    case KeyRole::Shot:
        break;
    }
    return l.shot;
}

// The key a side plays for a role now: that of the side's live layout; 0 while
// the side plays no keys (the title, or the computer's side).
inline int LiveKey(const Form1& f, Side side, KeyRole role) {
    for (const KeyLayout& l : KeyLayouts) {
        if (l.side == side && f.*l.live == True)
            return KeyOf(l, role);
    }
    return 0;
}

} // namespace mofuron
