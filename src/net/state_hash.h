// The hash two sides of a session compare each second: over the state itself,
// field by field in a fixed order and byte order, so that it is the same on
// every machine and costs no text. It covers what a state dump shows (the same
// fields in the same order): two states hash alike when their dumps are alike.
#pragma once

#include "model/form.h"

#include <cstdint>

namespace mofuron::net {

uint64_t StateHash(const Form1& f, int64_t t);

} // namespace mofuron::net
