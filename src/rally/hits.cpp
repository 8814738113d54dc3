// Puff hits and combos (steps 6 to 10 of the ball tick).
#include "rally/rally.h"

namespace mofuron {

// TODO(two-player match): the hit tests are not written yet.
void BallTickHits(Form1&) {}

} // namespace mofuron
