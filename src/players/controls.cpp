// The three key layouts: key-downs steer and shoot, key-ups stop.
#include "players/layouts.h"
#include "players/players.h"

namespace mofuron {

namespace {

// Turns and walks by the layout's left and right keys: the key pressed last
// decides, the other direction stops. Other keys do nothing.
void Steer(Form1& f, const KeyLayout& l, int KeyCode) {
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
    for (const KeyLayout& l : KeyLayouts) {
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
    for (const KeyLayout& l : KeyLayouts) {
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
