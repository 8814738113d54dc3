// The finish sequence and the result.
#include "frame/handlers.h"

namespace mofuron {

// TODO(two-player match): the finish is not written yet.
void Timer_F_Timer(Form1&) {}

} // namespace mofuron
