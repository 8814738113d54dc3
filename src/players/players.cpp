// Stepping, shots and keys of the human players.
#include "frame/handlers.h"

namespace mofuron {

// TODO(two-player match): the players' handlers are not written yet.
void Timer_1P_L_Timer(Form1&) {}
void Timer_1P_R_Timer(Form1&) {}
void Timer_2P_L_Timer(Form1&) {}
void Timer_2P_R_Timer(Form1&) {}
void Timer_1P_B_Timer(Form1&) {}
void Timer_2P_B_Timer(Form1&) {}
void Form_KeyDown(Form1&, int, int) {}
void Form_KeyUp(Form1&, int, int) {}

} // namespace mofuron
