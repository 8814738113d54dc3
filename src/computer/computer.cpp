// The computer opponent.
#include "frame/handlers.h"

namespace mofuron {

// TODO(computer opponent): not written yet.
void Timer_C_LR_Timer(Form1&) {}
void Timer_C1_SL_Timer(Form1&) {}
void Timer_C1_SR_Timer(Form1&) {}
void Timer_C_Timer(Form1&) {}

} // namespace mofuron
