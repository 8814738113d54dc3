// A short run of the randomized network soak (the long run is bench/net_soak).
#include "support/net_soak.h"

#include <gtest/gtest.h>

#include <string>

using namespace mofuron;

namespace {

// Debug and sanitizer builds check the shown game after every step: fewer
// sessions keep the run to seconds there too.
#ifdef NDEBUG
constexpr uint32_t kSessions = 24;
#else
constexpr uint32_t kSessions = 4;
#endif

TEST(NetSoak, GeneratedSessionsWriteRecordsOfTheInputsReallyMade) {
    int ends[test::kSoakEnds] = {};
    int orderly = 0;
    for (uint32_t seed = 1; seed <= kSessions; ++seed) {
        const test::SoakScenario s = test::MakeSoak(seed);
        const test::SoakResult r = test::RunSoak(s);
        EXPECT_EQ(r.failure, "") << "seed " << seed << " (" << test::kSoakEndNames[s.end] << ")";
        ++ends[s.end];
        orderly += r.orderly[0] && r.orderly[1];
    }
    // The seeds reach orderly ends and lost ones alike.
    EXPECT_GT(orderly, 0);
    EXPECT_GT(ends[test::kKill] + ends[test::kLost] + ends[test::kDark], 0);
}

} // namespace
