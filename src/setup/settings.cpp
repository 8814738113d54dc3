// The settings menus: each item check-marks its group, then does its group's work.
#include "frame/handlers.h"

#include <array>
#include <span>

namespace mofuron {

namespace {

// One row of a settings group: a menu item and the number that a click on it yields. The order of
// rows is the order in which check marks are written.
struct Choice {
    ItemId id;
    int32_t value;
};

// Gives the clicked item the check mark and the others none, in table order;
// returns the clicked item's value.
int32_t CheckGroup(Form1& f, std::span<const Choice> group, ItemId clicked) {
    // An item outside the group would give 0, but Setting_Click gets here only after In has found
    // the id in the same table.
    int32_t value = 0;
    for (const Choice& c : group) {
        MenuOf(f, c.id).Checked = B(c.id == clicked);
        if (c.id == clicked)
            value = c.value;
    }
    return value;
}

constexpr std::array kMatchTime{Choice{ItemId::One, 1}, Choice{ItemId::Two, 2},
                                Choice{ItemId::Three, 3}};
// Timer intervals in milliseconds: 100 gives ten ticks a second, 50 gives twenty.
constexpr std::array kSpeed{Choice{ItemId::Osoi, 100}, Choice{ItemId::Hayai, 50}};
// These values go nowhere: Setting_Click drops what CheckGroup returns for this group.
constexpr std::array kCold{Choice{ItemId::Cold_Yes, -1}, Choice{ItemId::Cold_No, 0}};
constexpr std::array kMove1P{Choice{ItemId::SP1_1P, 4}, Choice{ItemId::SP2_1P, 8},
                             Choice{ItemId::SP3_1P, 10}};
// Mirrors kReach2P: each pair adds up to 317 (111 + 206, 56 + 261, -16 + 333), so a change to one
// table needs its counterpart in the other.
constexpr std::array kReach1P{Choice{ItemId::SH1_1P, 111}, Choice{ItemId::SH2_1P, 56},
                              Choice{ItemId::SH3_1P, -16}};
constexpr std::array kMove2P{Choice{ItemId::SP1_2P, 4}, Choice{ItemId::SP2_2P, 8},
                             Choice{ItemId::SP3_2P, 10}};
constexpr std::array kReach2P{Choice{ItemId::SH1_2P, 206}, Choice{ItemId::SH2_2P, 261},
                              Choice{ItemId::SH3_2P, 333}};
// The number of each stage's first background picture, as BackList counts them.
constexpr std::array kStage{Choice{ItemId::Morning, 1}, Choice{ItemId::Evening, 5},
                            Choice{ItemId::Night, 9}};

template <size_t N> bool In(const std::array<Choice, N>& group, ItemId id) {
    for (const Choice& c : group) {
        if (c.id == id)
            return true;
    }
    return false;
}

} // namespace

// Finds the one table that holds the id and does that group's work. No item stands in two tables,
// so the order of the tests doesn't matter, and an id in none of them changes nothing.
void Setting_Click(Form1& f, ItemId id) {
    if (In(kMatchTime, id)) {
        f.Match_min = CheckGroup(f, kMatchTime, id);
        f.StatusBar1.Panel1 = "試合時間 - " + MenuOf(f, id).Caption;
    } else if (In(kSpeed, id)) {
        const int32_t ms = CheckGroup(f, kSpeed, id);
        // Eleven timers of the field, in this order; the goal pause and the
        // finish keep their own pace.
        f.Timer_1P_L.Interval = ms;
        f.Timer_1P_R.Interval = ms;
        f.Timer_1P_B.Interval = ms;
        f.Timer_2P_L.Interval = ms;
        f.Timer_2P_R.Interval = ms;
        f.Timer_2P_B.Interval = ms;
        f.Timer_C_LR.Interval = ms;
        f.Timer_C1_SL.Interval = ms;
        f.Timer_C1_SR.Interval = ms;
        f.Timer_C.Interval = ms;
        f.Timer_P.Interval = ms;
        // Holds the same number as the eleven intervals, so it has to change together with them.
        f.Tick_ms = ms;
    } else if (In(kCold, id)) {
        // The goal pause reads the check mark itself.
        CheckGroup(f, kCold, id);
        f.StatusBar1.Panel2 = "ｺｰﾙﾄﾞ - " + MenuOf(f, id).Caption;
    } else if (In(kMove1P, id)) {
        f.Move_1P = CheckGroup(f, kMove1P, id);
    } else if (In(kReach1P, id)) {
        f.Reach_1P = CheckGroup(f, kReach1P, id);
    } else if (In(kMove2P, id)) {
        f.Move_2P = CheckGroup(f, kMove2P, id);
    } else if (In(kReach2P, id)) {
        f.Reach_2P = CheckGroup(f, kReach2P, id);
    } else if (In(kStage, id)) {
        const int32_t first = CheckGroup(f, kStage, id);
        f.Picture = BackList(first);
        // Must name the picture just put on the form, for instance 5 after a click on Evening.
        f.Stage_Pic = first;
        const bool night = id == ItemId::Night;
        f.GOOL(2).ForeColor = night ? RGB(0, 128, 0) : RGB(0, 64, 0);
        // Three stages share two colours here: only Evening turns this text grey, while the other
        // two texts change only for Night.
        f.GOOL(3).ForeColor = id == ItemId::Evening ? RGB(64, 64, 64) : RGB(128, 64, 0);
        f.ホイッスル(1).ForeColor = night ? RGB(0, 128, 0) : RGB(0, 64, 0);
    }
}

} // namespace mofuron
