// A held key's auto-repeat as the game assumes it: the first repeat after the
// delay, then one every interval. Inputs that stand in for a keyboard repeat
// their key-downs by these.
#pragma once

namespace mofuron {

inline constexpr int kAutoRepeatDelayMs = 500;
inline constexpr int kAutoRepeatIntervalMs = 33;

} // namespace mofuron
