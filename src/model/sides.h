// The two sides of the field, and the objects and variables each side owns:
// player 1 plays at the bottom; player 2, or the computer, at the top. Rules
// written once for both sides take the side and read these views.
#pragma once

#include "model/form.h"

namespace mofuron {

enum class Side : uint8_t { Bottom, Top };

inline constexpr Side Other(Side s) {
    return s == Side::Bottom ? Side::Top : Side::Bottom;
}

inline Sprite& CharacterOf(Form1& f, Side s) {
    return s == Side::Bottom ? f.Windy_1P : f.Windy_2P;
}
inline Sprite& PuffOf(Form1& f, Side s) {
    return s == Side::Bottom ? f.Bresh_1P : f.Bresh_2P;
}
inline Timer& PuffTimerOf(Form1& f, Side s) {
    return s == Side::Bottom ? f.Timer_1P_B : f.Timer_2P_B;
}
inline Timer& LeftStepTimerOf(Form1& f, Side s) {
    return s == Side::Bottom ? f.Timer_1P_L : f.Timer_2P_L;
}
inline Timer& RightStepTimerOf(Form1& f, Side s) {
    return s == Side::Bottom ? f.Timer_1P_R : f.Timer_2P_R;
}
// The marker of the side whose turn it is to serve.
inline Shape& ServeMarkerOf(Form1& f, Side s) {
    return s == Side::Bottom ? f.先攻_1P : f.先攻_2P;
}
inline int32_t& HoldOf(Form1& f, Side s) {
    return s == Side::Bottom ? f.Hold_1P : f.Hold_2P;
}
inline int32_t& ComboOf(Form1& f, Side s) {
    return s == Side::Bottom ? f.Combo_1P : f.Combo_2P;
}
inline int32_t& FaceOf(Form1& f, Side s) {
    return s == Side::Bottom ? f.Face_1P : f.Face_2P;
}
// The side's character pictures (WindyList) facing left and facing right.
inline constexpr int32_t FacingLeft(Side s) {
    return s == Side::Bottom ? 1 : 3;
}
inline constexpr int32_t FacingRight(Side s) {
    return s == Side::Bottom ? 2 : 4;
}
// The index of the side's live combo count (C_Count and its "COMBO" label).
inline constexpr int32_t CountIndexOf(Side s) {
    return s == Side::Bottom ? 1 : 2;
}
// The way the ball goes up or down when it leaves the side.
inline constexpr int32_t TowardOther(Side s) {
    return s == Side::Bottom ? -1 : 1;
}

} // namespace mofuron
