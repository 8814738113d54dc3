// Turns arbitrary bytes into a well-formed event script: the fuzzer's and the
// soak run's way of trying event sequences no person would think of.
#pragma once

#include "script/script.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace mofuron::script {

// Every game key, a few other codes, auto-repeat bursts, clicks on every item
// (refused ones included), time advances, stalls and returns to the title. The
// script stops at maxTime of virtual time.
Script FromBytes(std::span<const uint8_t> bytes, int64_t maxTime = 10 * 60 * 1000);

// The script as text, in the simulator's own language.
std::string ToText(const Script& script);

} // namespace mofuron::script
