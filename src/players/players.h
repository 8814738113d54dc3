// The human players: stepping, serves, shots, the flights of both puffs and the
// key layouts.
#pragma once

#include "model/form.h"
#include "model/sides.h"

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

// A side's shot key: serve when it is that side's turn, then launch a puff by
// the hold rule. The goal pause swallows the key.
void Shoot(Form1& f, Side side);

// A side's serve: when its marker shows, the ball rests and no puff of the side
// flies, the ball leaves from the character toward the other side at the middle
// speed pair. Returns whether it served.
bool Serve(Form1& f, Side side);

// Puts a side's puff on its character, ready to fly (the flight timer is the
// caller's).
void PlacePuff(Form1& f, Side side);

} // namespace mofuron
