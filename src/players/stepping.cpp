// The four step timers: one step of a character per tick, within the field.
#include "players/players.h"

namespace mofuron {

namespace {

// The guard: no step while "GOOL!!" or the whistle text shows.
bool Held(const Form1& f) {
    return f.GOOL(3).Visible == True || f.ホイッスル(1).Visible == True;
}

// Both bounds look at the place before the step and are strict; the step itself is
// not cut short, so a long step may end past the edge.
void StepLeft(Sprite& w, int32_t move) {
    if (w.Left > 0)
        w.Move(w.Left - static_cast<float>(move));
}

void StepRight(const Form1& f, Sprite& w, int32_t move) {
    if (w.Left + w.Width < f.Window.Left)
        w.Move(w.Left + static_cast<float>(move));
}

} // namespace

void Timer_1P_L_Timer(Form1& f) {
    if (Held(f))
        return;
    StepLeft(f.Windy_1P, f.Move_1P);
}

void Timer_1P_R_Timer(Form1& f) {
    if (Held(f))
        return;
    StepRight(f, f.Windy_1P, f.Move_1P);
}

void Timer_2P_L_Timer(Form1& f) {
    if (!Held(f))
        StepLeft(f.Windy_2P, f.Move_2P);
    // Written on every run, blocked or not: the computer reads which way it
    // last meant to go.
    f.Last_2P = -1;
}

void Timer_2P_R_Timer(Form1& f) {
    if (!Held(f))
        StepRight(f, f.Windy_2P, f.Move_2P);
    f.Last_2P = 1;
}

} // namespace mofuron
