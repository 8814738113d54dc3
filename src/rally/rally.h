// Steps of the ball tick that live beside it in the rally folder.
#pragma once

#include "model/form.h"

namespace mofuron {

// The ball tick, the goal pause and the finish.
void Timer_P_Timer(Form1& f);
void Timer_G_Timer(Form1& f);
void Timer_F_Timer(Form1& f);

// Steps 6 to 10 of the ball tick: puff hits and the live combo counts.
void BallTickHits(Form1& f);
// Steps 11 and 12 of the ball tick: goals at the top and bottom edges.
void BallTickGoals(Form1& f);

// Aim the ball after a strike of player 1's puff, or of the top side's puff:
// the angle by where the ball met the puff, the side by which half it met.
void Hit_1P(Form1& f);
void Hit_2P(Form1& f);

} // namespace mofuron
