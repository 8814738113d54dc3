// Named views over Form1, for the frame, the simulator's dumps and the window:
// the timers in their table order, the menu tree, and the labels and sprites.
#pragma once

#include "model/form.h"

#include <optional>
#include <span>

namespace mofuron {

// The thirteen timers; this order also breaks ties between ticks due together.
enum class TimerId : uint8_t {
    Timer_P,
    Timer_1P_L,
    Timer_1P_R,
    Timer_1P_B,
    Timer_2P_L,
    Timer_2P_R,
    Timer_2P_B,
    Timer_C_LR,
    Timer_C1_SL,
    Timer_C1_SR,
    Timer_C,
    Timer_G,
    Timer_F,
};
inline constexpr int TimerCount = 13;

struct TimerEntry {
    TimerId id;
    const char* name;
    Timer Form1::*timer;
};
std::span<const TimerEntry> Timers();
// The goal pause and the finish keep their own pace; every other timer runs at
// the game speed chosen in the settings.
inline constexpr bool FollowsGameSpeed(TimerId id) {
    return id != TimerId::Timer_G && id != TimerId::Timer_F;
}
inline Timer& TimerOf(Form1& f, TimerId id) {
    return f.*Timers()[static_cast<size_t>(id)].timer;
}

// Everything that can be clicked: every menu item of the tree and the button.
enum class ItemId : uint8_t {
    モード選択,
    一人用,
    二人用,
    区分線,
    閉じる,
    オプション1,
    時間の長さ,
    One,
    Two,
    Three,
    速さ,
    Osoi,
    Hayai,
    Cold,
    Cold_Yes,
    Cold_No,
    オプション2,
    P2_Op,
    SP_2P,
    SP1_2P,
    SP2_2P,
    SP3_2P,
    SH_2P,
    SH1_2P,
    SH2_2P,
    SH3_2P,
    P1_Op,
    SP_1P,
    SP1_1P,
    SP2_1P,
    SP3_1P,
    SH_1P,
    SH1_1P,
    SH2_1P,
    SH3_1P,
    背景,
    Morning,
    Evening,
    Night,
    ヘルプ,
    ルール1,
    ルール2,
    ルール3,
    ルール4,
    説明終了, // the push button, not a menu item
};
inline constexpr int MenuItemCount = 44;

// The menu tree in display order; parent is the enclosing menu, none for a menu
// of the bar. The separator has no Checked or Enabled of interest.
struct MenuEntry {
    ItemId id;
    const char* name;
    MenuItem Form1::*item;
    std::optional<ItemId> parent;
    bool separator;
};
std::span<const MenuEntry> Menus();
inline MenuItem& MenuOf(Form1& f, ItemId id) {
    return f.*Menus()[static_cast<size_t>(id)].item;
}
inline const MenuItem& MenuOf(const Form1& f, ItemId id) {
    return f.*Menus()[static_cast<size_t>(id)].item;
}

// A menu item can be clicked only when it and every menu above it are enabled;
// the button only when visible and enabled.
bool Clickable(const Form1& f, ItemId id);

// The name of a clickable item, as scripts and dumps spell it.
const char* ItemName(ItemId id);

// Looks a clickable name up ("二人用", "説明終了", ...); false when unknown.
bool FindItem(std::string_view name, ItemId& out);

struct LabelEntry {
    const char* name; // as the dumps name it: "GOOL(1)", "Score_1P"
    const Label& (*get)(const Form1&);
};
std::span<const LabelEntry> DumpedLabels();

struct SpriteEntry {
    const char* name;
    Sprite Form1::*sprite;
};
std::span<const SpriteEntry> Sprites();

} // namespace mofuron
