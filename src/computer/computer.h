// The computer's hands, shared between its timers.
#pragma once

#include "model/form.h"

namespace mofuron {

// Its legs and serve, its two shot decisions and its body touches.
void Timer_C_LR_Timer(Form1& f);
void Timer_C1_SL_Timer(Form1& f);
void Timer_C1_SR_Timer(Form1& f);
void Timer_C_Timer(Form1& f);

// Launches the computer's puff from under its character.
void Shoot_COM(Form1& f);
// Aims the ball after the computer's body has touched it; Dir_Y is left to the caller.
void Hit_COM(Form1& f);

} // namespace mofuron
