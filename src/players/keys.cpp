// The two keyboard layouts: key-downs steer and shoot, key-ups stop.
#include "model/keys.h"
#include "players/players.h"

namespace mofuron {

void Steer_1P(Form1& f, int KeyCode, int leftKey, int rightKey) {
    if (KeyCode == leftKey) {
        // 1. The key pressed last decides: the other direction stops.
        f.Face_1P = 1;
        f.Timer_1P_R.SetEnabled(false);
        f.Timer_1P_L.SetEnabled(true);
    } else if (KeyCode == rightKey) {
        // 2.
        f.Face_1P = 2;
        f.Timer_1P_L.SetEnabled(false);
        f.Timer_1P_R.SetEnabled(true);
    }
    // 3. Any other key: nothing.
}

void Steer_2P(Form1& f, int KeyCode) {
    if (KeyCode == vk::X) {
        // 1.
        f.Face_2P = 3;
        f.Timer_2P_R.SetEnabled(false);
        f.Timer_2P_L.SetEnabled(true);
    } else if (KeyCode == vk::C) {
        // 2.
        f.Face_2P = 4;
        f.Timer_2P_L.SetEnabled(false);
        f.Timer_2P_R.SetEnabled(true);
    }
    // 3. Any other key: nothing.
}

void Form_KeyDown(Form1& f, int KeyCode, int /*Shift*/) {
    // 1. Arrows and Space (against the computer).
    if (f.Key_1P_Arrow == -1) {
        // 1.1
        Steer_1P(f, KeyCode, vk::Left, vk::Right);
        // 1.2 On every key-down that gets here, whatever the key.
        f.Windy_1P.Picture = WindyList(f.Face_1P);
        // 1.3
        if (KeyCode == vk::Space)
            Shoot_1P(f);
    }
    // 2. Keypad 2, 3 and 1 (two-player game).
    if (f.Key_1P_Pad == -1) {
        // 2.1
        Steer_1P(f, KeyCode, vk::Numpad2, vk::Numpad3);
        // 2.2
        f.Windy_1P.Picture = WindyList(f.Face_1P);
        // 2.3
        if (KeyCode == vk::Numpad1)
            Shoot_1P(f);
    }
    // 3. X, C and Z (two-player game).
    if (f.Key_2P == -1) {
        // 3.1
        Steer_2P(f, KeyCode);
        // 3.2
        f.Windy_2P.Picture = WindyList(f.Face_2P);
        // 3.3
        if (KeyCode == vk::Z)
            Shoot_2P(f);
    }
}

void Form_KeyUp(Form1& f, int KeyCode, int /*Shift*/) {
    // 1. Player 1's arrow layout: releases act whatever the flags.
    if (KeyCode == vk::Left)
        f.Timer_1P_L.SetEnabled(false);
    if (KeyCode == vk::Right)
        f.Timer_1P_R.SetEnabled(false);
    if (KeyCode == vk::Space)
        f.Hold_1P = 0;
    // 2. Player 1's keypad layout: the same, also whatever the flags.
    if (KeyCode == vk::Numpad2)
        f.Timer_1P_L.SetEnabled(false);
    if (KeyCode == vk::Numpad3)
        f.Timer_1P_R.SetEnabled(false);
    if (KeyCode == vk::Numpad1)
        f.Hold_1P = 0;
    // 3. Player 2's releases only while its layout is live.
    if (f.Key_2P == -1) {
        if (KeyCode == vk::X)
            f.Timer_2P_L.SetEnabled(false);
        if (KeyCode == vk::C)
            f.Timer_2P_R.SetEnabled(false);
        if (KeyCode == vk::Z)
            f.Hold_2P = 0;
    }
}

} // namespace mofuron
