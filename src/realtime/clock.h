// The clock of whatever runs in real time: milliseconds of a monotonic clock.
// Each such class takes one, so that a test can run it on a clock of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

namespace mofuron::ui {

using MsClock = std::function<int64_t()>;

// The system's monotonic clock, in nanoseconds and in whole milliseconds.
inline int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
inline int64_t SteadyMs() {
    return SteadyNs() / 1'000'000;
}

// The clock given, else the system's.
inline MsClock OrSteady(MsClock given) {
    return given ? std::move(given) : MsClock(&SteadyMs);
}

} // namespace mofuron::ui
