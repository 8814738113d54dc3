// Serves, the hold rule and the flights of both puffs.
#include "players/players.h"

namespace mofuron {

void Shoot_1P(Form1& f) {
    // 1. The goal pause swallows the key: no serve, no count, no timer.
    if (f.GOOL(3).Visible == True)
        return;
    // 2. Serve: player 1's turn, the ball at rest and no puff of player 1 flying.
    if (f.先攻_1P.Visible == True && f.Timer_P.Enabled() == False &&
        f.Timer_1P_B.Enabled() == False) {
        // 2.1 Up and to the right, the middle speed pair.
        f.Dir_X = 1;
        f.Dir_Y = -1;
        f.Speed_X = 8;
        f.Speed_Y = 4;
        // 2.2, 2.3 The ball sits on top of the character.
        f.Mofuron.Left = f.Windy_1P.Left + 4;
        f.Mofuron.Top = f.Windy_1P.Top - f.Mofuron.Height;
        // 2.4
        f.Timer_P.SetEnabled(true);
    }
    // 3. Auto-repeats count too.
    f.Hold_1P = f.Hold_1P + 1;
    // 4. A puff leaves only on a first press, and only when none is flying.
    if (f.Hold_1P == 1 && f.Timer_1P_B.Enabled() == False) {
        f.Bresh_1P.Top = f.Windy_1P.Top;
        f.Bresh_1P.Left = f.Windy_1P.Left + 4;
    }
    // 5. Every time, also when nothing was placed: a parked puff then steps once
    // past its reach and parks again.
    f.Timer_1P_B.SetEnabled(true);
}

void Shoot_2P(Form1& f) {
    // 1.
    if (f.GOOL(3).Visible == True)
        return;
    // 2. Serve, down and to the left; the ball just below the character.
    if (f.先攻_2P.Visible == True && f.Timer_P.Enabled() == False &&
        f.Timer_2P_B.Enabled() == False) {
        // 2.1
        f.Dir_X = -1;
        f.Dir_Y = 1;
        f.Speed_X = 8;
        f.Speed_Y = 4;
        // 2.2, 2.3
        f.Mofuron.Left = f.Windy_2P.Left + 4;
        f.Mofuron.Top = f.Windy_2P.Top + f.Windy_2P.Height;
        // 2.4
        f.Timer_P.SetEnabled(true);
    }
    // 3.
    f.Hold_2P = f.Hold_2P + 1;
    // 4.
    if (f.Hold_2P == 1 && f.Timer_2P_B.Enabled() == False) {
        f.Bresh_2P.Top = f.Windy_2P.Top + 8;
        f.Bresh_2P.Left = f.Windy_2P.Left + 4;
    }
    // 5.
    f.Timer_2P_B.SetEnabled(true);
}

void Timer_1P_B_Timer(Form1& f) {
    // 1. Up 16.
    f.Bresh_1P.Top = f.Bresh_1P.Top - 16;
    // 2. At its reach the flight ends and the puff parks above the field.
    if (f.Bresh_1P.Top <= static_cast<float>(f.Reach_1P)) {
        f.Timer_1P_B.SetEnabled(false);
        f.Bresh_1P.Top = -48;
    }
}

void Timer_2P_B_Timer(Form1& f) {
    // 1. Down 16.
    f.Bresh_2P.Top = f.Bresh_2P.Top + 16;
    // 2. Player 2's puff ends at its reach and parks below the field.
    if (f.Player名_2P.Caption == "2P" && f.Bresh_2P.Top >= static_cast<float>(f.Reach_2P)) {
        f.Timer_2P_B.SetEnabled(false);
        f.Bresh_2P.Top = f.StatusBar1.Top + 32;
    }
    // 3. The computer's puff goes on hidden from its reach until it has left the
    // field; only then is its flight over.
    if (f.Player名_2P.Caption == "COM" && f.Bresh_2P.Top >= static_cast<float>(f.Reach_2P)) {
        // 3.1
        f.Bresh_2P.Visible = False;
        // 3.2 The 333 is fixed, not read from the status bar.
        if (f.Bresh_2P.Top >= 333) {
            f.Timer_2P_B.SetEnabled(false);
            f.Bresh_2P.Top = f.StatusBar1.Top + 32;
            f.Bresh_2P.Visible = True;
        }
    }
}

} // namespace mofuron
