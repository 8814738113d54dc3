// The computer's legs and its serve: one tick of Timer_C_LR.
#include "computer/computer.h"
#include "players/players.h"

namespace mofuron {

namespace {

// The computer walks only by running the stepping handlers itself; the opposite
// stepping timer goes off so no leftover rhythm walks it back.
void LeftStep(Form1& f) {
    f.Face_2P = ViewOf(Side::Top).facingLeft;
    Timer_2P_L_Timer(f);
    f.Timer_2P_R.SetEnabled(false);
}

void RightStep(Form1& f) {
    f.Face_2P = ViewOf(Side::Top).facingRight;
    Timer_2P_R_Timer(f);
    f.Timer_2P_L.SetEnabled(false);
}

} // namespace

void Timer_C_LR_Timer(Form1& f) {
    // Serve when it is the top side's turn and no goal pause runs; the puff
    // leaves with the ball.
    if (f.GOOL(3).Visible == False && Serve(f, Side::Top))
        Shoot_COM(f);

    // Steering, read after the serve so the serving tick also steers.
    if (f.Timer_P.Enabled() == True) {
        if (f.Mofuron.Top <= 120 && f.Dir_Y == -1) {
            // Chase: line the character's Left up with the ball's.
            f.Com_Chase = True;
            // A left step, and a right one only if the left step overshot.
            if (f.Com_Chase == True && f.Windy_2P.Left > f.Mofuron.Left) {
                f.Com_Chase = False;
                LeftStep(f);
                if (f.Windy_2P.Left < f.Mofuron.Left)
                    f.Com_Chase = True;
            }
            // A right step; an overshoot waits for the next tick.
            if (f.Com_Chase == True && f.Windy_2P.Left < f.Mofuron.Left) {
                f.Com_Chase = False;
                RightStep(f);
                if (f.Windy_2P.Left > f.Mofuron.Left)
                    f.Com_Chase = True;
            }
        } else {
            // Anticipation: one step, with the ball unless a flat ball is still far down.
            const float H = static_cast<float>(f.Mofuron.Top / 1.2);
            const bool right = f.Dir_X == 1;
            // How far the ball's far edge is ahead of the character's near one.
            const float lead = right ? (f.Mofuron.Left - f.Windy_2P.Left) + f.Windy_2P.Width
                                     : (f.Windy_2P.Left - f.Mofuron.Left) + f.Mofuron.Width;
            const bool against = f.Speed_X != 5 && lead < H;
            (right != against ? RightStep : LeftStep)(f);
        }
    }

    // Picture, on every tick.
    f.Windy_2P.Picture = WindyList(f.Face_2P);

    // Which of the computer's hands may act, from Last_2P as this tick's steps left it.
    if (f.Timer_P.Enabled() == True) {
        if (f.Mofuron.Top > 40) {
            f.Timer_C.SetEnabled(false);
            if (f.Last_2P == -1 && f.Dir_X == 1) {
                f.Timer_C1_SL.SetEnabled(false);
                f.Timer_C1_SR.SetEnabled(true);
            } else if (f.Last_2P == 1 && f.Dir_X == -1) {
                f.Timer_C1_SL.SetEnabled(true);
                f.Timer_C1_SR.SetEnabled(false);
            } else {
                f.Timer_C1_SL.SetEnabled(false);
                f.Timer_C1_SR.SetEnabled(false);
            }
        } else {
            f.Timer_C1_SL.SetEnabled(false);
            f.Timer_C1_SR.SetEnabled(false);
            f.Timer_C.SetEnabled(true);
        }
    }
}

} // namespace mofuron
