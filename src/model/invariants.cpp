/*
 * Checks a Form1 against a fixed sequence of rules and stops at the first one that fails, without
 * changing the state it is given. Settings come first because later tests rely on them: the clock
 * test divides by Tick_ms, and the stage test indexes with CheckedChoice. After that come
 * captions, the ball, the timers and pauses, and last the rules tying the title screen, the mode
 * and the live keys together. Mode and screen are read from captions, not from flags.
 */
#include "model/invariants.h"

#include "model/setting_table.h"
#include "model/tables.h"

#include <initializer_list>
#include <string_view>

namespace mofuron {

namespace {

// Accepts just the form Str writes for numbers from 0 up: "0" and "17" pass, while "", "07" and
// "-1" fail.
bool Digits(std::string_view s) {
    if (s.empty() || (s.size() > 1 && s[0] == '0'))
        return false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Other code compares with True, so a 1 would count as neither on nor off.
bool IsBool(Bool16 b) {
    return b == True || b == False;
}

template <class T> bool OneOf(T v, std::initializer_list<T> values) {
    for (T x : values) {
        if (v == x)
            return true;
    }
    return false;
}

} // namespace

const char* BrokenInvariant(const Form1& f) {

    if (f.Windy_1P.Top != 293 || f.Windy_2P.Top != 16)
        return "the characters' lines never change";
    // The field is 232 wide and a character 24, so Left rests between 0 and 208. The largest Move
    // value is 10, which gives the open bounds -10 and 218.
    for (const Sprite* s : {&f.Windy_1P, &f.Windy_2P}) {
        if (!(s->Left > -10 && s->Left < 218))
            return "a character stays within one step of the field";
    }

    // Settings: exactly one check mark per group, and the variables agree with it.
    for (const SettingGroupEntry& g : SettingGroups()) {
        // Must pass for all groups before the next loop, which uses the result as an index without
        // testing for -1.
        if (CheckedChoice(f, g) < 0)
            return "each settings group has exactly one check mark";
    }
    for (const SettingGroupEntry& g : SettingGroups()) {
        // Groups without a variable are skipped. Form1's constructor sets the check marks but
        // leaves the variables at 0, so a new Form1 fails here until the table's values are copied
        // in.
        if (g.variable &&
            f.*g.variable != g.choices[static_cast<size_t>(CheckedChoice(f, g))].value)
            return "the setting variables agree with the check marks";
    }
    static const Form1 design; // the intervals the timers were made with
    for (const auto& e : Timers()) {
        // Timers outside the game speed keep the interval from Form1's initialisers, for example
        // 250 for Timer_F.
        const int32_t expected = FollowsGameSpeed(e.id) ? f.Tick_ms : (design.*e.timer).Interval;
        if ((f.*e.timer).Interval != expected)
            return "the timers run at the chosen speed";
    }
    const SettingGroupEntry& stages = SettingGroupEntryOf(SettingGroup::Stage);
    const int32_t base = stages.choices[static_cast<size_t>(CheckedChoice(f, stages))].value;
    if (f.Picture != BackList(base))
        return "the background is the chosen stage";
    // 0 means unset. Each stage owns four backgrounds in a row: Evening starts at 5, so 5 to 8
    // pass.
    if (f.Stage_Pic != 0 && (f.Stage_Pic < base || f.Stage_Pic > base + 3))
        return "Stage_Pic stays within the chosen stage";
    for (const auto& m : Menus()) {
        if (!IsBool((f.*m.item).Checked) || !IsBool((f.*m.item).Enabled))
            return "menu Booleans read -1 or 0";
    }

    // Numbers kept as captions.
    for (const Label* l : {&f.Score_1P, &f.Score_2P, &f.残り時間_分, &f.残り時間_秒, &f.C_Count(1),
                           &f.C_Count(2), &f.GOOL(1)}) {
        if (!Digits(l->Caption))
            return "number captions are plain decimal digits";
    }
    if (Val(f.残り時間_秒.Caption) > 59)
        return "the seconds of the clock run 0 to 59";
    // The remainder is defined because the settings check has already tied Tick_ms to 100 or 50.
    // At 100 the highest value allowed is 900, at 50 it is 950.
    if (f.Clock_ms < 0 || f.Clock_ms >= 1000 || f.Clock_ms % f.Tick_ms != 0)
        return "Clock_ms counts whole ticks below a second";

    // The ball.
    if (!OneOf(std::pair{f.Speed_X, f.Speed_Y}, {std::pair{5, 7}, {8, 4}, {10, 2}, {0, 0}}))
        return "the ball's speed pair is (5, 7), (8, 4), (10, 2) or unset";
    if (!OneOf(f.Dir_X, {-1, 0, 1}) || !OneOf(f.Dir_Y, {-1, 0, 1}))
        return "the ball's directions are -1, 0 or 1";
    if (f.Combo_1P < 0 || f.Combo_2P < 0)
        return "combos never go below 0";

    // The computer uses at most one hand at a time.
    if ((f.Timer_C1_SL.Enabled() == True) + (f.Timer_C1_SR.Enabled() == True) +
            (f.Timer_C.Enabled() == True) >
        1)
        return "at most one of the computer's hand timers is on";

    // The goal pause.
    if ((f.GOOL(3).Visible == True) != (f.Timer_G.Enabled() == True))
        return "GOOL!! shows exactly while the goal pause runs";
    if (f.Goal_ms < 0 || f.Goal_ms > 2050 || f.Goal_ms % 50 != 0)
        return "Goal_ms counts whole goal-pause ticks";
    if (f.Finish_ms < 0 || f.Finish_ms % 250 != 0)
        return "Finish_ms counts whole finish ticks";

    // Title screen and match.
    if (f.Player名_2P.Caption != "2P" && f.Player名_2P.Caption != "COM")
        return "the mode marker is 2P or COM";
    const bool match = f.閉じる.Caption == "ﾀｲﾄﾙに戻る";
    if (!match && f.閉じる.Caption != "ﾓﾌﾛﾝ！の終了")
        return "the quit item reads quit or return";
    const bool com = f.Player名_2P.Caption == "COM";
    // Finish_ms above 0 marks a finished match, which must be as deaf to keys as the title.
    if (!match || f.Finish_ms > 0) {
        if (f.Key_1P_Arrow != 0 || f.Key_1P_Pad != 0 || f.Key_2P != 0)
            return "no key layout is live on the title or after the finish";
    } else if (f.Key_1P_Arrow != B(com) || f.Key_1P_Pad != B(!com) || f.Key_2P != B(!com)) {
        return "the live key layouts are those of the mode";
    }
    // Title rules apply here; the other branch keeps the computer's four timers off in a
    // two-player match.
    if (!match) {
        if (com)
            return "the title screen shows the mode marker 2P";
        for (const auto& e : Timers()) {
            if ((f.*e.timer).Enabled() == True)
                return "nothing moves on the title screen";
        }
        if (f.Com_Chase != 0)
            return "the computer is idle on the title screen";
    } else if (!com && (f.Timer_C_LR.Enabled() == True || f.Timer_C.Enabled() == True ||
                        f.Timer_C1_SL.Enabled() == True || f.Timer_C1_SR.Enabled() == True)) {
        return "the computer plays only in 1P VS COM";
    }
    if (f.説明終了.Visible != f.説明終了.Enabled)
        return "the EXIT button is shown exactly while it is enabled";
    if (f.説明終了.Visible == True && (match || f.説明.Visible != True))
        return "a help page opens only on the title screen";
    return nullptr;
}

} // namespace mofuron
