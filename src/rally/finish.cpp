// The finish sequence and the result.
#include "rally/rally.h"

#include "model/setting_table.h"

namespace mofuron {

namespace {

// The confetti over the winning character, centred on it, one frame a tick.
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

void FreezeField(Form1& f) {
    f.Timer_P.SetEnabled(false);
    f.Timer_1P_B.SetEnabled(false);
    f.Timer_2P_B.SetEnabled(false);
    f.Timer_C_LR.SetEnabled(false);
    f.Key_1P_Arrow = 0;
    f.Key_1P_Pad = 0;
    f.Key_2P = 0;
    f.Mofuron.Visible = False;
    f.Bresh_1P.Visible = False;
    f.Bresh_2P.Visible = False;
    for (const Side side : {Side::Bottom, Side::Top}) {
        f.C_Count(ViewOf(side).countIndex).Visible = False;
        f.Label1(ViewOf(side).countIndex).Visible = False;
    }
}

void Timer_F_Timer(Form1& f) {
    // Every tick freezes the field again.
    FreezeField(f);
    // Only the value 3000 matters; counting stops past it, so however long the
    // result stays up the counter neither overflows nor comes back to 3000.
    if (f.Finish_ms <= 3000)
        f.Finish_ms = f.Finish_ms + 250;
    // "GAME SET" or "COLD GAME".
    f.ホイッスル(1).Visible = True;

    // Three seconds in: the result, decided once.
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

    // Victory frames over the field: the picture is set before the wrap, so a
    // stage's background never shows once its cycle runs.
    if (f.ホイッスル(2).Visible == True && f.ホイッスル(2).Caption == "YOU WIN") {
        f.Stage_Pic = f.Stage_Pic + 1;
        f.説明.Picture = BackList(f.Stage_Pic);
        // Each stage cycles through its first three backgrounds.
        for (const SettingChoice& stage : SettingGroupEntryOf(SettingGroup::Stage).choices) {
            if (MenuOf(f, stage.item).Checked == True && f.Stage_Pic >= stage.value + 3)
                f.Stage_Pic = stage.value;
        }
        f.説明.Visible = True;
    }

    // Confetti over the winner of a two-player match.
    if (f.ホイッスル(2).Visible == True && f.ホイッスル(2).Caption == "1P WIN")
        Confetti(f, f.Windy_1P);
    if (f.ホイッスル(2).Visible == True && f.ホイッスル(2).Caption == "2P WIN")
        Confetti(f, f.Windy_2P);
}

} // namespace mofuron
