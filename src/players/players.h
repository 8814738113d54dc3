// Operations of the human players that other handlers run besides the events.
#pragma once

#include "model/form.h"

namespace mofuron {

// Stepping, the flights of both puffs and both key layouts.
void Timer_1P_L_Timer(Form1& f);
void Timer_1P_R_Timer(Form1& f);
void Timer_2P_L_Timer(Form1& f);
void Timer_2P_R_Timer(Form1& f);
void Timer_1P_B_Timer(Form1& f);
void Timer_2P_B_Timer(Form1& f);
void Form_KeyDown(Form1& f, int KeyCode, int Shift);
void Form_KeyUp(Form1& f, int KeyCode, int Shift);

// Player 1's shot key, player 2's shot key: serve when it is that side's turn,
// then launch a puff by the hold rule.
void Shoot_1P(Form1& f);
void Shoot_2P(Form1& f);

// The steering step of a key-down: turn and walk by the layout's left and right
// keys (player 1), or by X and C (player 2). Other keys do nothing.
void Steer_1P(Form1& f, int KeyCode, int leftKey, int rightKey);
void Steer_2P(Form1& f, int KeyCode);

} // namespace mofuron
