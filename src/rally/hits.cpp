// Puff hits and combos (steps 6 to 10 of the ball tick).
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

// The aim shared by both puffs; they differ only in the puff they read.
void Aim(Form1& f, const Sprite& puff) {
    const float B = f.Mofuron.Left;
    const float Q = puff.Left;
    // 1. Near the centre: the steep pair.
    if (Q < Bound(B, 5.2) && Bound(B, -5.2) < Q) {
        f.Speed_X = 5;
        f.Speed_Y = 7;
    } else {
        // 2. Near an edge: the flat pair; in between: the middle pair.
        if (Q < Bound(B, -13.4) || Bound(B, 13.4) < Q) {
            f.Speed_X = 10;
            f.Speed_Y = 2;
        } else {
            f.Speed_X = 8;
            f.Speed_Y = 4;
        }
    }
    // 3. Away from the puff's side; dead centre keeps the direction.
    if (B > Q)
        f.Dir_X = 1;
    if (B < Q)
        f.Dir_X = -1;
}

// Steps 1 to 7 of a strike of the top side's puff (player 2 or the computer).
void StrikeOfTheTop(Form1& f) {
    // 1. Parked below the field.
    f.Bresh_2P.Top = Form1::ScaleHeight + 32;
    // 2. The hit ends the hold, so a held Z may launch again.
    f.Hold_2P = 0;
    // 3.
    Hit_2P(f);
    // 4, 5. The striker's combo grows, the other side's breaks.
    f.Combo_2P = f.Combo_2P + 1;
    f.Combo_1P = 0;
    // 6.
    f.C_Count(1).Visible = False;
    f.Label1(1).Visible = False;
    // 7. Down toward player 1.
    f.Dir_Y = 1;
}

} // namespace

void Hit_1P(Form1& f) {
    Aim(f, f.Bresh_1P);
}

void Hit_2P(Form1& f) {
    Aim(f, f.Bresh_2P);
}

void BallTickHits(Form1& f) {
    // 6. Player 1's puff.
    if (Touches(f.Bresh_1P, f.Mofuron)) {
        // 6.1 Parked above the field; its flight timer ends on its own next step.
        f.Bresh_1P.Top = -48;
        // 6.2
        f.Hold_1P = 0;
        // 6.3
        Hit_1P(f);
        // 6.4, 6.5
        f.Combo_1P = f.Combo_1P + 1;
        f.Combo_2P = 0;
        // 6.6
        f.C_Count(2).Visible = False;
        f.Label1(2).Visible = False;
        // 6.7 Up toward player 2.
        f.Dir_Y = -1;
    }

    // 7. Player 2's puff, in 1P VS 2P. Running after step 6, a strike of both in
    // one tick ends as the top side's.
    if (f.Player名_2P.Caption == "2P" && Touches(f.Bresh_2P, f.Mofuron))
        StrikeOfTheTop(f);

    // 8. The computer's puff, in 1P VS COM: only the visible part of its flight,
    // above its reach, strikes.
    if (f.Player名_2P.Caption == "COM" && static_cast<float>(f.Reach_2P) > f.Bresh_2P.Top &&
        Touches(f.Bresh_2P, f.Mofuron))
        StrikeOfTheTop(f);

    // 9. Both live counts, on every tick.
    f.C_Count(1).Caption = Str(f.Combo_1P);
    f.C_Count(2).Caption = Str(f.Combo_2P);

    // 10. A count shows from the second hit in a row; this step never hides.
    for (f.Idx = 1; f.Idx <= 2; ++f.Idx) {
        if (Val(f.C_Count(f.Idx).Caption) > 1) {
            f.C_Count(f.Idx).Visible = True;
            f.Label1(f.Idx).Visible = True;
        }
    }
}

} // namespace mofuron
