// Steps of the ball tick that live beside it in the rally folder.
#pragma once

#include "model/form.h"

namespace mofuron {

// Steps 6 to 10 of the ball tick: puff hits and the live combo counts.
void BallTickHits(Form1& f);
// Steps 11 and 12 of the ball tick: goals at the top and bottom edges.
void BallTickGoals(Form1& f);

} // namespace mofuron
