// Puff hits and the live combo counts of the ball tick.
#include "rally/rally.h"

namespace mofuron {

namespace {

// Two 16 px squares that share only an edge or a corner already touch. The 16 is
// fixed, not read from the sprites; the vertical bounds are tested first.
bool Touches(const Sprite& puff, const Sprite& ball) {
    return puff.Top <= ball.Top + 16 && ball.Top - 16 <= puff.Top && puff.Left <= ball.Left + 16 &&
           ball.Left <= puff.Left + 16;
}

// A bound of the aim: the ball's Left plus a double constant, kept in single
// precision before the puff's Left is compared with it.
float Bound(float ballLeft, double offset) {
    return static_cast<float>(static_cast<double>(ballLeft) + offset);
}

// The aim after a puff strike: the angle by where the ball met the puff, the
// side by which half it met.
void Aim(Form1& f, const Sprite& puff) {
    const float B = f.Mofuron.Left;
    const float Q = puff.Left;
    // Near the centre: the steep pair.
    if (Q < Bound(B, 5.2) && Bound(B, -5.2) < Q) {
        f.Speed_X = 5;
        f.Speed_Y = 7;
    } else {
        // Near an edge: the flat pair; in between: the middle pair.
        if (Q < Bound(B, -13.4) || Bound(B, 13.4) < Q) {
            f.Speed_X = 10;
            f.Speed_Y = 2;
        } else {
            f.Speed_X = 8;
            f.Speed_Y = 4;
        }
    }
    // Away from the puff's side; dead centre keeps the direction.
    if (B > Q)
        f.Dir_X = 1;
    if (B < Q)
        f.Dir_X = -1;
}

// A side's puff strikes the ball. The puff parks out of the field beyond its
// own side; its flight timer ends on its own next step.
void PuffStrike(Form1& f, Side side) {
    Sprite& puff = f.*ViewOf(side).puff;
    puff.Top = side == Side::Bottom ? -48 : Form1::ScaleHeight + 32;
    Aim(f, puff);
    CountStrike(f, side);
}

} // namespace

void CountStrike(Form1& f, Side side) {
    // The hit ends the hold, so a held shot key may launch again.
    const SideView &striker = ViewOf(side), &other = ViewOf(Other(side));
    f.*striker.hold = 0;
    f.*striker.combo = f.*striker.combo + 1;
    f.*other.combo = 0;
    f.C_Count(other.countIndex).Visible = False;
    f.Label1(other.countIndex).Visible = False;
    f.Dir_Y = striker.towardOther;
}

void BallTickHits(Form1& f) {
    // Player 1's puff.
    if (Touches(f.Bresh_1P, f.Mofuron))
        PuffStrike(f, Side::Bottom);

    // Player 2's puff, in 1P VS 2P. Tested after player 1's, so a strike of both
    // in one tick ends as the top side's.
    if (f.Player名_2P.Caption == "2P" && Touches(f.Bresh_2P, f.Mofuron))
        PuffStrike(f, Side::Top);

    // The computer's puff, in 1P VS COM: only the visible part of its flight,
    // above its reach, strikes.
    if (f.Player名_2P.Caption == "COM" && static_cast<float>(f.Reach_2P) > f.Bresh_2P.Top &&
        Touches(f.Bresh_2P, f.Mofuron))
        PuffStrike(f, Side::Top);

    // Both live counts, on every tick.
    f.C_Count(1).Caption = Str(f.Combo_1P);
    f.C_Count(2).Caption = Str(f.Combo_2P);

    // A count shows from the second hit in a row; nothing here hides it.
    for (f.Idx = 1; f.Idx <= 2; ++f.Idx) {
        if (Val(f.C_Count(f.Idx).Caption) > 1) {
            f.C_Count(f.Idx).Visible = True;
            f.Label1(f.Idx).Visible = True;
        }
    }
}

} // namespace mofuron
