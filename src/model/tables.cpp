/*
 * Lists Form1's timers, menu items, labels and sprites as tables, so that other code can walk them
 * or find them by name instead of spelling out each member. Macros build most rows from a single
 * identifier, which keeps the id, the name text and the member in step. Menu rows sit at the index
 * of their ItemId with parents before children, and compile-time checks enforce this because the
 * lookups index without a test. The button 説明終了 has an ItemId but no menu row, so the item
 * functions treat it apart.
 */
#include "model/tables.h"

#include <array>

namespace mofuron {

// One identifier supplies the id, the name text and the member pointer, so TimerId and Form1 must
// spell the timer alike.
#define MOFURON_TIMER(n)                                                                           \
    TimerEntry {                                                                                   \
        TimerId::n, #n, &Form1::n                                                                  \
    }
static constexpr std::array kTimers{
    MOFURON_TIMER(Timer_P),     MOFURON_TIMER(Timer_1P_L), MOFURON_TIMER(Timer_1P_R),
    MOFURON_TIMER(Timer_1P_B),  MOFURON_TIMER(Timer_2P_L), MOFURON_TIMER(Timer_2P_R),
    MOFURON_TIMER(Timer_2P_B),  MOFURON_TIMER(Timer_C_LR), MOFURON_TIMER(Timer_C1_SL),
    MOFURON_TIMER(Timer_C1_SR), MOFURON_TIMER(Timer_C),    MOFURON_TIMER(Timer_G),
    MOFURON_TIMER(Timer_F),
};
#undef MOFURON_TIMER
// BrokenInvariant walks this table to check intervals and the title screen, so a timer without a
// row would escape both.
static_assert(kTimers.size() == TimerCount);

std::span<const TimerEntry> Timers() {
    return kTimers;
}

#define MOFURON_MENU(n, parent)                                                                    \
    MenuEntry {                                                                                    \
        ItemId::n, #n, &Form1::n, ItemId::parent, false                                            \
    }
// No parent marks a top-level menu, which is where the upward walk in Clickable ends.
#define MOFURON_BAR_MENU(n)                                                                        \
    MenuEntry {                                                                                    \
        ItemId::n, #n, &Form1::n, std::nullopt, false                                              \
    }
// The separator is written out by hand because its last field is true, unlike in the rows the
// macros make.
static constexpr std::array kMenus{
    MOFURON_BAR_MENU(モード選択),
    MOFURON_MENU(一人用, モード選択),
    MOFURON_MENU(二人用, モード選択),
    MenuEntry{ItemId::区分線, "区分線", &Form1::区分線, ItemId::モード選択, true},
    MOFURON_MENU(閉じる, モード選択),
    MOFURON_BAR_MENU(オプション1),
    MOFURON_MENU(時間の長さ, オプション1),
    MOFURON_MENU(One, 時間の長さ),
    MOFURON_MENU(Two, 時間の長さ),
    MOFURON_MENU(Three, 時間の長さ),
    MOFURON_MENU(速さ, オプション1),
    MOFURON_MENU(Osoi, 速さ),
    MOFURON_MENU(Hayai, 速さ),
    MOFURON_MENU(Cold, オプション1),
    MOFURON_MENU(Cold_Yes, Cold),
    MOFURON_MENU(Cold_No, Cold),
    MOFURON_BAR_MENU(オプション2),
    MOFURON_MENU(P2_Op, オプション2),
    MOFURON_MENU(SP_2P, P2_Op),
    MOFURON_MENU(SP1_2P, SP_2P),
    MOFURON_MENU(SP2_2P, SP_2P),
    MOFURON_MENU(SP3_2P, SP_2P),
    MOFURON_MENU(SH_2P, P2_Op),
    MOFURON_MENU(SH1_2P, SH_2P),
    MOFURON_MENU(SH2_2P, SH_2P),
    MOFURON_MENU(SH3_2P, SH_2P),
    MOFURON_MENU(P1_Op, オプション2),
    MOFURON_MENU(SP_1P, P1_Op),
    MOFURON_MENU(SP1_1P, SP_1P),
    MOFURON_MENU(SP2_1P, SP_1P),
    MOFURON_MENU(SP3_1P, SP_1P),
    MOFURON_MENU(SH_1P, P1_Op),
    MOFURON_MENU(SH1_1P, SH_1P),
    MOFURON_MENU(SH2_1P, SH_1P),
    MOFURON_MENU(SH3_1P, SH_1P),
    MOFURON_BAR_MENU(背景),
    MOFURON_MENU(Morning, 背景),
    MOFURON_MENU(Evening, 背景),
    MOFURON_MENU(Night, 背景),
    MOFURON_BAR_MENU(ヘルプ),
    MOFURON_MENU(ルール1, ヘルプ),
    MOFURON_MENU(ルール2, ヘルプ),
    MOFURON_MENU(ルール3, ヘルプ),
    MOFURON_MENU(ルール4, ヘルプ),
};
#undef MOFURON_MENU
#undef MOFURON_BAR_MENU
static_assert(kMenus.size() == MenuItemCount);

// Requiring each parent at a smaller index rules out cycles, so a walk up the parents must end.
// One, for example, is row 7 under 時間の長さ at 6, which is under オプション1 at 5.
static constexpr bool MenuTableInOrder() {
    for (size_t i = 0; i < kMenus.size(); ++i) {
        if (static_cast<size_t>(kMenus[i].id) != i ||
            (kMenus[i].parent && static_cast<size_t>(*kMenus[i].parent) >= i))
            return false;
    }
    return true;
}
static_assert(MenuTableInOrder(), "menu table follows ItemId, parents first");

std::span<const MenuEntry> Menus() {
    return kMenus;
}

// The button is answered first: the menu rows fill the ids from 0 up without it, so its id would
// index past the table.
bool Clickable(const Form1& f, ItemId id) {
    if (id == ItemId::説明終了)
        return f.説明終了.Visible == True && f.説明終了.Enabled == True;
    // One disabled ancestor is enough to block an item. For One the walk tests One, 時間の長さ and
    // オプション1, then stops at the empty parent.
    for (std::optional<ItemId> i = id; i; i = Menus()[static_cast<size_t>(*i)].parent) {
        if (MenuOf(f, *i).Enabled != True)
            return false;
    }
    return true;
}

// The inverse of FindItem. The name is the identifier from the code, not the caption: One gives
// "One", not "1分".
const char* ItemName(ItemId id) {
    return id == ItemId::説明終了 ? "説明終了" : kMenus[static_cast<size_t>(id)].name;
}

// Needs an exact match, and leaves out untouched when it returns false.
bool FindItem(std::string_view name, ItemId& out) {
    for (const auto& m : kMenus) {
        if (name == m.name) {
            out = m.id;
            return true;
        }
    }
    if (name == "説明終了") {
        out = ItemId::説明終了;
        return true;
    }
    return false;
}

// A row holds a function rather than a member pointer, because an element of a control array such
// as GOOL(1) cannot be named by a pointer to a member of Form1.
#define MOFURON_LABEL(n)                                                                           \
    LabelEntry {                                                                                   \
#n, [](const Form1& f) -> const Label& { return f.n; }                                     \
    }
// The index becomes part of the name, as in "GOOL(1)", so it must be passed as a plain number. It
// counts from 1, like ControlArray.
#define MOFURON_ARRAY_LABEL(n, i)                                                                  \
    LabelEntry {                                                                                   \
#n "(" #i ")", [](const Form1& f) -> const Label& { return f.n(i); }                       \
    }
// Not every label has a row: 秒針っぽいやつ and 残り時間_十秒 are left out, so code that walks this table does
// not see them.
static const std::array kLabels{
    MOFURON_ARRAY_LABEL(GOOL, 1),
    MOFURON_ARRAY_LABEL(GOOL, 2),
    MOFURON_ARRAY_LABEL(GOOL, 3),
    MOFURON_ARRAY_LABEL(C_Count, 1),
    MOFURON_ARRAY_LABEL(C_Count, 2),
    MOFURON_ARRAY_LABEL(Label1, 1),
    MOFURON_ARRAY_LABEL(Label1, 2),
    MOFURON_ARRAY_LABEL(ホイッスル, 1),
    MOFURON_ARRAY_LABEL(ホイッスル, 2),
    MOFURON_ARRAY_LABEL(タイトル, 1),
    MOFURON_ARRAY_LABEL(タイトル, 2),
    MOFURON_ARRAY_LABEL(タイトル, 3),
    MOFURON_ARRAY_LABEL(タイトル, 4),
    MOFURON_ARRAY_LABEL(タイトル, 5),
    MOFURON_ARRAY_LABEL(タイトル, 6),
    MOFURON_ARRAY_LABEL(タイトル, 7),
    MOFURON_LABEL(Score_1P),
    MOFURON_LABEL(Score_2P),
    MOFURON_LABEL(Player名_1P),
    MOFURON_LABEL(Player名_2P),
    MOFURON_LABEL(残り時間_分),
    MOFURON_LABEL(残り時間_秒),
};
#undef MOFURON_LABEL
#undef MOFURON_ARRAY_LABEL

std::span<const LabelEntry> DumpedLabels() {
    return kLabels;
}

// Sprites are plain members of Form1, so a member pointer is enough here and the table can be
// constexpr.
#define MOFURON_SPRITE(n)                                                                          \
    SpriteEntry {                                                                                  \
#n, &Form1::n                                                                              \
    }
static constexpr std::array kSprites{
    MOFURON_SPRITE(Mofuron),  MOFURON_SPRITE(Windy_1P), MOFURON_SPRITE(Windy_2P),
    MOFURON_SPRITE(Bresh_1P), MOFURON_SPRITE(Bresh_2P), MOFURON_SPRITE(紙ふぶき),
    MOFURON_SPRITE(説明),
};
#undef MOFURON_SPRITE

// The span points at static storage, so callers may keep it; the entries describe members and need
// a Form1 to read from.
std::span<const SpriteEntry> Sprites() {
    return kSprites;
}

} // namespace mofuron
