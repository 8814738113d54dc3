// The finish sequence and the result.
#include "rally/rally.h"

namespace mofuron {

namespace {

// The four actions of the confetti over the winning character, centred on it.
void Confetti(Form1& f, const Sprite& winner) {
    f.紙ふぶき.Left = winner.Left - 12;
    f.紙ふぶき.Top = winner.Top - 12;
    f.紙ふぶき.Picture = WindyList(f.Confetti_Pic);
    f.Confetti_Pic = f.Confetti_Pic + 1;
    if (f.Confetti_Pic > 6)
        f.Confetti_Pic = 5;
    f.紙ふぶき.Visible = True;
}

} // namespace

void Timer_F_Timer(Form1& f) {
    // 1 to 6. Freeze the field and take the keys away; every tick repeats it.
    f.Timer_P.SetEnabled(false);
    f.Timer_1P_B.SetEnabled(false);
    f.Key_1P_Arrow = 0;
    f.Key_1P_Pad = 0;
    f.Timer_2P_B.SetEnabled(false);
    f.Key_2P = 0;
    f.Timer_C_LR.SetEnabled(false);
    // 7, 8. Ball, puffs and live combo counts away.
    f.Mofuron.Visible = False;
    f.Bresh_1P.Visible = False;
    f.Bresh_2P.Visible = False;
    f.C_Count(1).Visible = False;
    f.C_Count(2).Visible = False;
    f.Label1(1).Visible = False;
    f.Label1(2).Visible = False;
    // 9. Only the value 3000 matters; counting stops past it, so however long the
    // result stays up the counter neither overflows nor comes back to 3000.
    if (f.Finish_ms <= 3000)
        f.Finish_ms = f.Finish_ms + 250;
    // 10.
    f.ホイッスル(1).Visible = True;

    // 11. Three seconds in: the result, decided once.
    if (f.Finish_ms == 3000) {
        std::string result;
        if (f.Score_1P.Caption == f.Score_2P.Caption)
            result = "引き分け";
        else if (Val(f.Score_1P.Caption) > Val(f.Score_2P.Caption))
            result = f.Player名_2P.Caption == "COM" ? "YOU WIN" : "1P WIN";
        else
            result = f.Player名_2P.Caption == "COM" ? "YOU LOSE" : "2P WIN";
        f.ホイッスル(2).Caption = result;
        f.ホイッスル(2).Visible = True;
    }

    // 12. Victory frames over the field: the picture is set before the wrap, so a
    // stage's background never shows once its cycle runs.
    if (f.ホイッスル(2).Visible == True && f.ホイッスル(2).Caption == "YOU WIN") {
        f.Stage_Pic = f.Stage_Pic + 1;
        f.説明.Picture = BackList(f.Stage_Pic);
        if (f.Morning.Checked == True && f.Stage_Pic >= 4)
            f.Stage_Pic = 1;
        if (f.Evening.Checked == True && f.Stage_Pic >= 8)
            f.Stage_Pic = 5;
        if (f.Night.Checked == True && f.Stage_Pic >= 12)
            f.Stage_Pic = 9;
        f.説明.Visible = True;
    }

    // 13. Confetti over player 1; 14. the same over player 2.
    if (f.ホイッスル(2).Visible == True && f.ホイッスル(2).Caption == "1P WIN")
        Confetti(f, f.Windy_1P);
    if (f.ホイッスル(2).Visible == True && f.ホイッスル(2).Caption == "2P WIN")
        Confetti(f, f.Windy_2P);
}

} // namespace mofuron
