// Every handler of the game, by the event that runs it. Each is a plain function
// over Form1, defined in the folder of its subsystem.
#pragma once

#include "model/form.h"
#include "model/tables.h"

namespace mofuron {

// Title screen and match start (setup/).
void Form_Load(Form1& f);
void 二人用_Click(Form1& f);
void 一人用_Click(Form1& f);
void 閉じる_Click(Form1& f);
// The 22 settings items (setup/settings.cpp); id is one of One ... Night.
void Setting_Click(Form1& f, ItemId id);
// Help pages (setup/help.cpp): n = 1 to 4.
void ルール_Click(Form1& f, int n);
void 説明終了_Click(Form1& f);

// Ball flight, hits, goals and finish (rally/).
void Timer_P_Timer(Form1& f);
void Timer_G_Timer(Form1& f);
void Timer_F_Timer(Form1& f);

// Players: stepping, shots and keys (players/).
void Timer_1P_L_Timer(Form1& f);
void Timer_1P_R_Timer(Form1& f);
void Timer_2P_L_Timer(Form1& f);
void Timer_2P_R_Timer(Form1& f);
void Timer_1P_B_Timer(Form1& f);
void Timer_2P_B_Timer(Form1& f);
void Form_KeyDown(Form1& f, int KeyCode, int Shift);
void Form_KeyUp(Form1& f, int KeyCode, int Shift);

// The computer (computer/).
void Timer_C_LR_Timer(Form1& f);
void Timer_C1_SL_Timer(Form1& f);
void Timer_C1_SR_Timer(Form1& f);
void Timer_C_Timer(Form1& f);

} // namespace mofuron
