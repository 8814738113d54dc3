// Operations of the human players that other handlers run besides the events.
#pragma once

#include "model/form.h"

namespace mofuron {

// Player 1's shot key, player 2's shot key: serve when it is that side's turn,
// then launch a puff by the hold rule.
void Shoot_1P(Form1& f);
void Shoot_2P(Form1& f);

// The steering step of a key-down: turn and walk by the layout's left and right
// keys (player 1), or by X and C (player 2). Other keys do nothing.
void Steer_1P(Form1& f, int KeyCode, int leftKey, int rightKey);
void Steer_2P(Form1& f, int KeyCode);

} // namespace mofuron
