// Goals and the goal pause.
#include "frame/handlers.h"
#include "rally/rally.h"

namespace mofuron {

// TODO(two-player match): goals are not written yet.
void BallTickGoals(Form1&) {}
void Timer_G_Timer(Form1&) {}

} // namespace mofuron
