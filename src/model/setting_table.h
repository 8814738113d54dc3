// The settings menus as one table: each group's items in menu order, the value
// each item stands for, the item checked when the program starts, and the form
// variable that holds the checked item's value. The settings handler, the load
// event and the invariant checker all read this table.
#pragma once

#include "model/form.h"
#include "model/tables.h"

#include <cstddef>
#include <span>
#include <string>

namespace mofuron {

enum class SettingGroup : uint8_t {
    MatchTime,
    Speed,
    Cold,
    Move1P,
    Reach1P,
    Move2P,
    Reach2P,
    Stage
};

struct SettingChoice {
    ItemId item;
    int32_t value;
};

struct SettingGroupEntry {
    SettingGroup group;
    std::span<const SettingChoice> choices;
    size_t defaultChoice; // checked when the program starts
    // Holds the checked item's value; null where the group keeps no plain variable
    // (the cold game reads its check mark, the stage moves on during a victory).
    int32_t Form1::*variable;
    // The status bar panel that names the checked item after a label, if any.
    std::string StatusBar::*panel;
    const char* panelLabel;
};

std::span<const SettingGroupEntry> SettingGroups();
const SettingGroupEntry& SettingGroupEntryOf(SettingGroup group);

// The group of a settings item; nullptr for any other item.
const SettingGroupEntry* SettingGroupOf(ItemId id);

// Writes the group's status bar panel, if it has one, for the item.
void ShowInStatusBar(Form1& f, const SettingGroupEntry& group, ItemId checked);

// The index of the group's one checked item; -1 when none or several carry the mark.
int CheckedChoice(const Form1& f, const SettingGroupEntry& group);

} // namespace mofuron
