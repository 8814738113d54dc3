// Every handler of the game, by the event that runs it: plain functions over
// Form1, each declared by the folder of its subsystem.
#pragma once

#include "computer/computer.h"
#include "players/players.h"
#include "rally/rally.h"
#include "setup/setup.h"
