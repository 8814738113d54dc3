// Which handler an event runs, and the refusals of clicks that no person could make.
#pragma once

#include "model/form.h"
#include "model/tables.h"

namespace mofuron {

void RunTimerHandler(Form1& f, TimerId id);

// Runs the handler of a clickable item; false, running nothing, when the item
// cannot be clicked (see Clickable).
bool DispatchClick(Form1& f, ItemId id);

} // namespace mofuron
