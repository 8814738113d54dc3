// The title screen, the start of a match, the return to the title and quitting.
#include "model/settings.h"
#include "setup/setup.h"

namespace mofuron {

void Form_Load(Form1& f) {
    // 1. Title texts up, 2. goal texts away.
    for (f.Idx = 1; f.Idx <= 7; ++f.Idx)
        f.タイトル(f.Idx).Visible = True;
    for (f.Idx = 1; f.Idx <= 3; ++f.Idx)
        f.GOOL(f.Idx).Visible = False;
    // 3, 4. The clock back to 0:00.
    f.Clock_ms = 0;
    f.残り時間_秒.Caption = "0";
    f.残り時間_分.Caption = "0";
    // 5. Every timer off before anything moves; intervals stay.
    f.Timer_1P_L.SetEnabled(false);
    f.Timer_1P_R.SetEnabled(false);
    f.Timer_1P_B.SetEnabled(false);
    f.Timer_2P_L.SetEnabled(false);
    f.Timer_2P_R.SetEnabled(false);
    f.Timer_2P_B.SetEnabled(false);
    f.Timer_C_LR.SetEnabled(false);
    f.Timer_C1_SL.SetEnabled(false);
    f.Timer_C1_SR.SetEnabled(false);
    f.Timer_C.SetEnabled(false);
    f.Timer_P.SetEnabled(false);
    f.Timer_G.SetEnabled(false);
    f.Timer_F.SetEnabled(false);
    // 6, 7. The field objects and live combo counts away.
    f.Mofuron.Visible = False;
    f.Windy_1P.Visible = False;
    f.Windy_2P.Visible = False;
    f.Bresh_1P.Visible = False;
    f.Bresh_2P.Visible = False;
    f.Label1(1).Visible = False;
    f.Label1(2).Visible = False;
    f.C_Count(1).Visible = False;
    f.C_Count(2).Visible = False;
    // 8. Mode marker.
    f.Player名_2P.Caption = "2P";
    // 9. Settings, stage, help and the mode items usable again.
    f.オプション1.Enabled = True;
    f.オプション2.Enabled = True;
    f.背景.Enabled = True;
    f.ヘルプ.Enabled = True;
    f.一人用.Enabled = True;
    f.二人用.Enabled = True;
    // 10. No key layout is live on the title screen.
    f.Key_1P_Arrow = 0;
    f.Key_1P_Pad = 0;
    f.Key_2P = 0;
    f.Com_Chase = 0;
    // 11. Result texts away.
    f.ホイッスル(1).Visible = False;
    f.ホイッスル(2).Visible = False;
    // 12, 13. Match counters and scores.
    f.Finish_ms = 0;
    f.Combo_1P = 0;
    f.Combo_2P = 0;
    f.Score_1P.Caption = "0";
    f.Score_2P.Caption = "0";
    // 14. No side marked to serve.
    f.先攻_1P.Visible = False;
    f.先攻_2P.Visible = False;
    // 15. Both characters face their start pose.
    f.Face_1P = 1;
    f.Face_2P = 4;
    f.Windy_1P.Picture = WindyList(f.Face_1P);
    f.Windy_2P.Picture = WindyList(f.Face_2P);
    // 16. Start column.
    f.Windy_1P.Left = 104;
    f.Windy_2P.Left = 104;
    // 17. Ball and puffs parked out of sight.
    f.Mofuron.Top = Form1::ScaleHeight;
    f.Bresh_1P.Top = -48;
    f.Bresh_2P.Top = Form1::ScaleHeight + 32;
    // 18. The quit item quits again.
    f.閉じる.Caption = "ﾓﾌﾛﾝ！の終了";
    // 19, 20.
    f.Confetti_Pic = 5;
    f.説明.Visible = False;
    f.紙ふぶき.Visible = False;
    // Re-read the default settings; other items wrote their own values when clicked.
    for (const SettingGroupEntry& g : SettingGroups()) {
        const SettingChoice& d = g.choices[g.defaultChoice];
        if (g.variable && MenuOf(f, d.item).Checked == True)
            f.*g.variable = d.value;
    }
}

// The steps shared by both mode items; the mode decides the marker and the keys.
static void StartMatch(Form1& f, bool againstComputer) {
    // 1. Title away.
    for (f.Idx = 1; f.Idx <= 7; ++f.Idx)
        f.タイトル(f.Idx).Visible = False;
    // 2. The field objects, where the load event parked them.
    f.Mofuron.Visible = True;
    f.Windy_1P.Visible = True;
    f.Windy_2P.Visible = True;
    f.Bresh_1P.Visible = True;
    f.Bresh_2P.Visible = True;
    // 3. Mode marker.
    f.Player名_2P.Caption = againstComputer ? "COM" : "2P";
    // 4. Nothing but the mode menu's quit item during a match.
    f.オプション1.Enabled = False;
    f.オプション2.Enabled = False;
    f.背景.Enabled = False;
    f.ヘルプ.Enabled = False;
    f.一人用.Enabled = False;
    f.二人用.Enabled = False;
    // 5. Key layouts of the mode; the computer starts at once and waits for its serve.
    if (againstComputer) {
        f.Key_1P_Arrow = -1;
        f.Timer_C_LR.SetEnabled(true);
    } else {
        f.Key_1P_Pad = -1;
        f.Key_2P = -1;
    }
    // 6. Player 1 serves first.
    f.先攻_1P.Visible = True;
    // 7. The quit item now returns to the title.
    f.閉じる.Caption = "ﾀｲﾄﾙに戻る";
}

void 二人用_Click(Form1& f) {
    StartMatch(f, false);
}

void 一人用_Click(Form1& f) {
    StartMatch(f, true);
}

void 閉じる_Click(Form1& f) {
    if (f.閉じる.Caption == "ﾀｲﾄﾙに戻る")
        Form_Load(f);
    else
        f.Ended = true;
}

} // namespace mofuron
