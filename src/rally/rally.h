// The rally: the ball tick with its hits and goals, the goal pause and the finish.
#pragma once

#include "model/form.h"
#include "model/sides.h"

namespace mofuron {

// The ball tick, the goal pause and the finish.
void Timer_P_Timer(Form1& f);
void Timer_G_Timer(Form1& f);
void Timer_F_Timer(Form1& f);

// The part of the ball tick that lives beside it: puff hits and the live combo
// counts, then goals at the top and bottom edges.
void BallTickHits(Form1& f);
void BallTickGoals(Form1& f);

// The bookkeeping of a strike by a side, by puff or by the computer's body, once
// the ball is aimed: the side's hold ends, its combo grows, the other side's
// combo breaks and its live count goes away, and the ball heads for the other side.
void CountStrike(Form1& f, Side side);

// Stops the rally and takes the keys away: the ball, both puffs' flights and the
// computer's legs stop, no key layout is live, and the ball, the puffs and the
// live combo counts leave the field. The finish does it on every tick, the return
// to the title once.
void FreezeField(Form1& f);

} // namespace mofuron
