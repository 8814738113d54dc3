// The three key layouts: key-downs steer and shoot, key-ups stop.
#include "model/keys.h"
#include "players/players.h"

namespace mofuron {

namespace {

struct Layout {
    int16_t Form1::*live; // -1 while the layout plays
    Side side;
    int left, right, shot;
    bool releasesWhenOff; // its key-ups act whatever the flag says
};

constexpr Layout kLayouts[] = {
    // Player 1 against the computer.
    {&Form1::Key_1P_Arrow, Side::Bottom, vk::Left, vk::Right, vk::Space, true},
    // Player 1 in the two-player game.
    {&Form1::Key_1P_Pad, Side::Bottom, vk::Numpad2, vk::Numpad3, vk::Numpad1, true},
    // Player 2.
    {&Form1::Key_2P, Side::Top, vk::X, vk::C, vk::Z, false},
};

// Turns and walks by the layout's left and right keys: the key pressed last
// decides, the other direction stops. Other keys do nothing.
void Steer(Form1& f, const Layout& l, int KeyCode) {
    const SideView& v = ViewOf(l.side);
    if (KeyCode == l.left) {
        f.*v.face = v.facingLeft;
        (f.*v.rightStep).SetEnabled(false);
        (f.*v.leftStep).SetEnabled(true);
    } else if (KeyCode == l.right) {
        f.*v.face = v.facingRight;
        (f.*v.leftStep).SetEnabled(false);
        (f.*v.rightStep).SetEnabled(true);
    }
}

} // namespace

void Form_KeyDown(Form1& f, int KeyCode, int /*Shift*/) {
    for (const Layout& l : kLayouts) {
        if (f.*l.live != -1)
            continue;
        Steer(f, l, KeyCode);
        // On every key-down that gets here, whatever the key.
        const SideView& v = ViewOf(l.side);
        (f.*v.character).Picture = WindyList(f.*v.face);
        if (KeyCode == l.shot)
            Shoot(f, l.side);
    }
}

void Form_KeyUp(Form1& f, int KeyCode, int /*Shift*/) {
    // Player 1's releases act whatever the flags; player 2's only while its
    // layout is live.
    for (const Layout& l : kLayouts) {
        if (!l.releasesWhenOff && f.*l.live != -1)
            continue;
        const SideView& v = ViewOf(l.side);
        if (KeyCode == l.left)
            (f.*v.leftStep).SetEnabled(false);
        if (KeyCode == l.right)
            (f.*v.rightStep).SetEnabled(false);
        if (KeyCode == l.shot)
            f.*v.hold = 0;
    }
}

} // namespace mofuron
