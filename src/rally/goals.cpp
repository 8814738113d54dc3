// Goals, the goal pause, the serve hand-over and the cold game.
#include "rally/rally.h"

namespace mofuron {

namespace {

// A goal at either edge; the scorer's caption and combo, and the colour of its
// number, are all that differ between the two.
void Goal(Form1& f, Label& score, int32_t combo, Colour numberColour) {
    // The ball stops, and the computer's hands with it.
    f.Timer_P.SetEnabled(false);
    f.Timer_C1_SL.SetEnabled(false);
    f.Timer_C1_SR.SetEnabled(false);
    f.Timer_C.SetEnabled(false);
    f.Dir_X = 0;
    // The goal is worth the scorer's combo.
    score.Caption = Str(static_cast<int64_t>(Val(score.Caption) + combo));
    // The number and "COMBO" only for a combo of two or more.
    if (combo > 1) {
        f.GOOL(1).Caption = Str(combo);
        f.GOOL(1).ForeColor = numberColour;
        if (combo < 10) {
            f.GOOL(1).Left = 66;
            f.GOOL(1).Width = 30;
        } else {
            // Room for two digits.
            f.GOOL(1).Left = 44;
            f.GOOL(1).Width = 54;
        }
        for (f.Idx = 1; f.Idx <= 2; ++f.Idx)
            f.GOOL(f.Idx).Visible = True;
    }
    // "GOOL!!": the goal pause has begun.
    f.GOOL(3).Visible = True;
    f.Timer_G.SetEnabled(true);
}

} // namespace

void BallTickGoals(Form1& f) {
    // Past the top edge: player 1 scores.
    if (f.Mofuron.Top <= -16)
        Goal(f, f.Score_1P, f.Combo_1P, RGB(128, 0, 0));

    // Onto the status bar: player 2 or the computer scores.
    if (f.Mofuron.Top >= f.StatusBar1.Top)
        Goal(f, f.Score_2P, f.Combo_2P,
             f.Evening.Checked == True ? RGB(0, 0, 192) : RGB(0, 0, 255));
}

void Timer_G_Timer(Form1& f) {
    f.Goal_ms = f.Goal_ms + 50;

    // The pause ends on the first count above two seconds.
    if (f.Goal_ms > 2000) {
        f.Timer_G.SetEnabled(false);
        // Goal texts away; from here the characters walk and serves are taken.
        for (f.Idx = 1; f.Idx <= 3; ++f.Idx)
            f.GOOL(f.Idx).Visible = False;
        // Live combo counts away.
        for (f.Idx = 1; f.Idx <= 2; ++f.Idx) {
            f.C_Count(f.Idx).Visible = False;
            f.Label1(f.Idx).Visible = False;
        }
        // The serve goes to the side that did not score: player 1 scored only
        // if its combo is still standing.
        if (f.Combo_1P > 0) {
            f.先攻_1P.Visible = False;
            f.先攻_2P.Visible = True;
        } else {
            f.先攻_1P.Visible = True;
            f.先攻_2P.Visible = False;
        }
        // Fresh combos for the next rally.
        f.Combo_1P = 0;
        f.Combo_2P = 0;
        f.Goal_ms = 0;
    }

    // Cold game: a lead of ten either way, once the goal texts are gone.
    if (f.Cold_Yes.Checked == True &&
        (Val(f.Score_1P.Caption) - Val(f.Score_2P.Caption) >= 10 ||
         Val(f.Score_2P.Caption) - Val(f.Score_1P.Caption) >= 10) &&
        f.GOOL(3).Visible == False) {
        f.ホイッスル(1).Caption = "COLD GAME";
        f.Timer_F.SetEnabled(true);
    }
}

} // namespace mofuron
