// The two sides of the field, and the objects and variables each side owns:
// player 1 plays at the bottom; player 2, or the computer, at the top. Rules
// written once for both sides take the side and read its row of this table,
// e.g. f.*ViewOf(side).puff.
#pragma once

#include "model/form.h"

#include <array>
#include <cstddef>

namespace mofuron {

enum class Side : uint8_t { Bottom, Top };

inline constexpr Side Other(Side s) {
    return s == Side::Bottom ? Side::Top : Side::Bottom;
}

struct SideView {
    Sprite Form1::*character;
    Sprite Form1::*puff;
    Timer Form1::*puffTimer;
    Timer Form1::*leftStep;
    Timer Form1::*rightStep;
    Shape Form1::*serveMarker; // shows while it is the side's turn to serve
    int32_t Form1::*hold;
    int32_t Form1::*combo;
    int32_t Form1::*face;
    int32_t facingLeft, facingRight; // the character's pictures (WindyList)
    int32_t countIndex;              // of the side's live combo count (C_Count, Label1)
    int32_t towardOther;             // the ball's Dir_Y when it leaves the side
};

inline constexpr std::array<SideView, 2> kSideViews{{
    {&Form1::Windy_1P, &Form1::Bresh_1P, &Form1::Timer_1P_B, &Form1::Timer_1P_L, &Form1::Timer_1P_R,
     &Form1::先攻_1P, &Form1::Hold_1P, &Form1::Combo_1P, &Form1::Face_1P, 1, 2, 1, -1},
    {&Form1::Windy_2P, &Form1::Bresh_2P, &Form1::Timer_2P_B, &Form1::Timer_2P_L, &Form1::Timer_2P_R,
     &Form1::先攻_2P, &Form1::Hold_2P, &Form1::Combo_2P, &Form1::Face_2P, 3, 4, 2, 1},
}};

inline constexpr const SideView& ViewOf(Side s) {
    return kSideViews[static_cast<size_t>(s)];
}

} // namespace mofuron
