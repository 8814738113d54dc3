// A match just started from the title screen, nothing moving yet.
#pragma once

#include "frame/frame.h"
#include "game/handlers.h"
#include "game/wiring.h"
#include "model/keys.h"

namespace mofuron::test {

// A frame running the game's handlers, every invariant checked after each one.
inline Frame CheckedFrame(Form1& f) {
    Frame frame(f, GameHandlers());
    frame.SetInvariantChecks(true);
    return frame;
}

inline Form1 Started(bool computer) {
    Form1 f;
    Form_Load(f);
    if (computer)
        一人用_Click(f);
    else
        二人用_Click(f);
    return f;
}

// A match started through the frame, for what depends on the timers' rhythm;
// each input first lets the ticks due before it run.
struct Game {
    explicit Game(bool computer = false) : frame(CheckedFrame(f)) {
        frame.Start();
        frame.Click(0, computer ? ItemId::一人用 : ItemId::二人用);
    }
    void Until(int64_t t) { frame.RunDue(t, Frame::Until::Before, Frame::Ticks::OnTime); }
    void Down(int64_t t, int code) {
        Until(t);
        frame.KeyDown(t, code, 0);
    }
    void Up(int64_t t, int code) {
        Until(t);
        frame.KeyUp(t, code, 0);
    }
    void Click(int64_t t, ItemId id) {
        Until(t);
        frame.Click(t, id);
    }
    Form1 f;
    Frame frame;
};

} // namespace mofuron::test
