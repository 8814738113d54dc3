/*
 * Holds the settings menus as constant data and answers lookups on it. Each row of kGroups ties a
 * group's choices to its default and, where it has them, to a Form1 variable and a status bar
 * panel. Rows are found by using SettingGroup as an index, so their order is checked at compile
 * time. The check marks themselves live in Form1's menu items and are reached through MenuOf.
 */
#include "model/setting_table.h"

#include <array>

namespace mofuron {

namespace {

using enum ItemId;

constexpr std::array kMatchTime{SettingChoice{One, 1}, SettingChoice{Two, 2},
                                SettingChoice{Three, 3}};
// These are timer intervals in milliseconds, so the larger value is the slower game.
constexpr std::array kSpeed{SettingChoice{Osoi, 100}, SettingChoice{Hayai, 50}};
// The values equal True and False, though no variable receives them.
constexpr std::array kCold{SettingChoice{Cold_Yes, -1}, SettingChoice{Cold_No, 0}};
constexpr std::array kMove1P{SettingChoice{SP1_1P, 4}, SettingChoice{SP2_1P, 8},
                             SettingChoice{SP3_1P, 10}};
// Values fall as the shot gets longer, while those of kReach2P rise, as the two players face each
// other from opposite ends.
constexpr std::array kReach1P{SettingChoice{SH1_1P, 111}, SettingChoice{SH2_1P, 56},
                              SettingChoice{SH3_1P, -16}};
constexpr std::array kMove2P{SettingChoice{SP1_2P, 4}, SettingChoice{SP2_2P, 8},
                             SettingChoice{SP3_2P, 10}};
constexpr std::array kReach2P{SettingChoice{SH1_2P, 206}, SettingChoice{SH2_2P, 261},
                              SettingChoice{SH3_2P, 333}};
// A stage's value is its first background.
constexpr std::array kStage{SettingChoice{Morning, 1}, SettingChoice{Evening, 5},
                            SettingChoice{Night, 9}};

// In SettingGroup order.
constexpr std::array kGroups{
    SettingGroupEntry{SettingGroup::MatchTime, kMatchTime, 1, &Form1::Match_min, &StatusBar::Panel1,
                      "試合時間 - "},
    SettingGroupEntry{SettingGroup::Speed, kSpeed, 1, &Form1::Tick_ms, nullptr, nullptr},
    SettingGroupEntry{SettingGroup::Cold, kCold, 0, nullptr, &StatusBar::Panel2, "ｺｰﾙﾄﾞ - "},
    SettingGroupEntry{SettingGroup::Move1P, kMove1P, 1, &Form1::Move_1P, nullptr, nullptr},
    SettingGroupEntry{SettingGroup::Reach1P, kReach1P, 1, &Form1::Reach_1P, nullptr, nullptr},
    SettingGroupEntry{SettingGroup::Move2P, kMove2P, 1, &Form1::Move_2P, nullptr, nullptr},
    SettingGroupEntry{SettingGroup::Reach2P, kReach2P, 1, &Form1::Reach_2P, nullptr, nullptr},
    SettingGroupEntry{SettingGroup::Stage, kStage, 0, nullptr, nullptr, nullptr},
};

// A new SettingGroup needs its row at the same position, or the build stops here.
constexpr bool GroupsInOrder() {
    for (size_t i = 0; i < kGroups.size(); ++i) {
        if (static_cast<size_t>(kGroups[i].group) != i ||
            kGroups[i].defaultChoice >= kGroups[i].choices.size())
            return false;
    }
    return true;
}
static_assert(GroupsInOrder(), "settings groups follow SettingGroup, defaults within each group");

} // namespace

std::span<const SettingGroupEntry> SettingGroups() {
    return kGroups;
}

const SettingGroupEntry& SettingGroupEntryOf(SettingGroup group) {
    return kGroups[static_cast<size_t>(group)];
}

// The first match wins, so an item belongs in one group only. The pointer stays valid for the
// whole run.
const SettingGroupEntry* SettingGroupOf(ItemId id) {
    for (const SettingGroupEntry& g : kGroups) {
        for (const SettingChoice& c : g.choices) {
            if (c.item == id)
                return &g;
        }
    }
    return nullptr;
}

void ShowInStatusBar(Form1& f, const SettingGroupEntry& group, ItemId checked) {
    // A row with a panel must also have a label, since the two texts are joined here: the default
    // match time gives "試合時間 - 2分".
    if (group.panel)
        f.StatusBar1.*group.panel = group.panelLabel + MenuOf(f, checked).Caption;
}

int CheckedChoice(const Form1& f, const SettingGroupEntry& group) {
    int found = -1;
    for (size_t i = 0; i < group.choices.size(); ++i) {
        if (MenuOf(f, group.choices[i].item).Checked == True) {
            // A second mark makes the answer ambiguous: with items 0 and 2 checked, found is 0
            // when item 2 is reached, and the result is -1.
            if (found >= 0)
                return -1;
            found = static_cast<int>(i);
        }
    }
    return found;
}

} // namespace mofuron
