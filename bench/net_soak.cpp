// The long run of the randomized network soak: net_soak [sessions] [first seed].
// Prints the sessions, their hours of session time, how they ended and every
// failure with its seed (the short run is a test: NetSoak).
#include "support/net_soak.h"

#include <cstdio>
#include <cstdlib>

using namespace mofuron;

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 200;
    const long first = argc > 2 ? std::atol(argv[2]) : 1;
    int64_t ms = 0;
    long failures = 0, bothOrderly = 0, ends[test::kSoakEnds] = {};
    for (long i = 0; i < count; ++i) {
        const auto seed = static_cast<uint32_t>(first + i);
        const test::SoakScenario s = test::MakeSoak(seed);
        const test::SoakResult r = test::RunSoak(s);
        ms += r.sessionMs;
        ++ends[s.end];
        bothOrderly += r.orderly[0] && r.orderly[1];
        if (!r.failure.empty()) {
            ++failures;
            std::printf("seed %u (%s): %s\n", seed, test::kSoakEndNames[s.end], r.failure.c_str());
        }
    }
    std::printf("sessions %ld, session time %.1f h, both records orderly %ld, failures %ld\n",
                count, static_cast<double>(ms) / 3.6e6, bothOrderly, failures);
    for (int e = 0; e < test::kSoakEnds; ++e)
        std::printf("  %s: %ld\n", test::kSoakEndNames[e], ends[e]);
    return failures == 0 ? 0 : 1;
}
