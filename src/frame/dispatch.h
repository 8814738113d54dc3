// Which handler an event runs, and the refusals of clicks that no person could make.
#pragma once

#include "model/form.h"
#include "model/tables.h"

namespace mofuron {

void RunTimerHandler(Form1& f, TimerId id);

// A menu item reaches its handler only when it and every menu above it are
// enabled; the button only when visible and enabled. Returns whether it did.
bool Clickable(const Form1& f, ItemId id);
bool DispatchClick(Form1& f, ItemId id);

} // namespace mofuron
