// The title screen, the start of a match, the return to the title and quitting.
#include "setup/setup.h"

#include "model/setting_table.h"
#include "rally/rally.h"

namespace mofuron {

namespace {

// The quit item's caption in a match.
constexpr char kBackToTitle[] = "ﾀｲﾄﾙに戻る";

// The menus a match locks: the settings, the stage, help and both mode items.
void SetMatchLockedMenus(Form1& f, Bool16 enabled) {
    f.オプション1.Enabled = enabled;
    f.オプション2.Enabled = enabled;
    f.背景.Enabled = enabled;
    f.ヘルプ.Enabled = enabled;
    f.一人用.Enabled = enabled;
    f.二人用.Enabled = enabled;
}

} // namespace

void Form_Load(Form1& f) {
    // Title texts up, goal texts away.
    for (f.Idx = 1; f.Idx <= 7; ++f.Idx)
        f.タイトル(f.Idx).Visible = True;
    for (f.Idx = 1; f.Idx <= 3; ++f.Idx)
        f.GOOL(f.Idx).Visible = False;
    // The clock back to 0:00.
    f.Clock_ms = 0;
    f.残り時間_秒.Caption = "0";
    f.残り時間_分.Caption = "0";
    // Every timer off before anything moves; intervals stay.
    for (const TimerEntry& e : Timers())
        (f.*e.timer).SetEnabled(false);
    // No rally and no key layout on the title screen; the characters go too.
    FreezeField(f);
    f.Windy_1P.Visible = False;
    f.Windy_2P.Visible = False;
    f.Com_Chase = 0;
    // Mode marker.
    f.Player名_2P.Caption = "2P";
    // Settings, stage, help and the mode items usable again.
    SetMatchLockedMenus(f, True);
    // Result texts away.
    f.ホイッスル(1).Visible = False;
    f.ホイッスル(2).Visible = False;
    // Match counters and scores.
    f.Finish_ms = 0;
    f.Combo_1P = 0;
    f.Combo_2P = 0;
    f.Score_1P.Caption = "0";
    f.Score_2P.Caption = "0";
    // No side marked to serve.
    f.先攻_1P.Visible = False;
    f.先攻_2P.Visible = False;
    // Both characters face their start pose, in the start column.
    f.Face_1P = ViewOf(Side::Bottom).facingLeft;
    f.Face_2P = ViewOf(Side::Top).facingRight;
    f.Windy_1P.Picture = WindyList(f.Face_1P);
    f.Windy_2P.Picture = WindyList(f.Face_2P);
    f.Windy_1P.Left = 104;
    f.Windy_2P.Left = 104;
    // Ball and puffs parked out of sight.
    f.Mofuron.Top = Form1::ScaleHeight;
    f.Bresh_1P.Top = -48;
    f.Bresh_2P.Top = Form1::ScaleHeight + 32;
    // The quit item quits again.
    f.閉じる.Caption = "ﾓﾌﾛﾝ！の終了";
    // Confetti and pictures over the field away.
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

// The start shared by both mode items; the mode decides the marker and the keys.
namespace {

void StartMatch(Form1& f, bool againstComputer) {
    // Title away.
    for (f.Idx = 1; f.Idx <= 7; ++f.Idx)
        f.タイトル(f.Idx).Visible = False;
    // The field objects, where the load event parked them.
    f.Mofuron.Visible = True;
    f.Windy_1P.Visible = True;
    f.Windy_2P.Visible = True;
    f.Bresh_1P.Visible = True;
    f.Bresh_2P.Visible = True;
    // Mode marker.
    f.Player名_2P.Caption = againstComputer ? "COM" : "2P";
    // Nothing but the mode menu's quit item during a match.
    SetMatchLockedMenus(f, False);
    // Key layouts of the mode; the computer starts at once and waits for its serve.
    if (againstComputer) {
        f.Key_1P_Arrow = -1;
        f.Timer_C_LR.SetEnabled(true);
    } else {
        f.Key_1P_Pad = -1;
        f.Key_2P = -1;
    }
    // Player 1 serves first.
    f.先攻_1P.Visible = True;
    // The quit item now returns to the title.
    f.閉じる.Caption = kBackToTitle;
}

} // namespace

bool InMatch(const Form1& f) {
    return f.閉じる.Caption == kBackToTitle;
}

void 二人用_Click(Form1& f) {
    StartMatch(f, false);
}

void 一人用_Click(Form1& f) {
    StartMatch(f, true);
}

void 閉じる_Click(Form1& f) {
    if (InMatch(f))
        Form_Load(f);
    else
        f.Ended = true;
}

} // namespace mofuron
