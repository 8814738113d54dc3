// What must hold of Form1 between any two handlers, derived from the rules.
#pragma once

#include "model/form.h"

namespace mofuron {

// Returns the name of the first broken invariant, or nullptr when all hold.
const char* BrokenInvariant(const Form1& f);

} // namespace mofuron
