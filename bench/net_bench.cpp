// Network sessions on a simulated link at 50, 100 and 200 ms round trip (5 %
// loss, jitter): the cost of one recomputation of the shown game, how many
// there are a minute, the bytes of session messages each way, the clocks'
// difference after sync, and how often a side waited. Prints one line per
// round trip; the time per correction is measured on this machine's clock.
#include "../tests/net_link.h"

#include <chrono>
#include <cstdio>

using namespace mofuron;

int main() {
    constexpr int64_t kSeconds = 120;
    std::printf("rtt_ms us_per_correction corrections_per_min resim_ms_per_correction "
                "session_bytes_per_s_host session_bytes_per_s_joiner clock_diff_ms waits\n");
    for (int64_t rtt : {50, 100, 200}) {
        net::SessionOptions o;
        o.gameVersion = "bench";
        test::NetLink link(o, {.delayMs = rtt / 2 - 10,
                               .jitterMs = 20,
                               .loss = 0.05,
                               .seed = static_cast<uint32_t>(rtt)});
        const auto start = std::chrono::steady_clock::now();
        link.Run(test::Duel(500, kSeconds, 17), kSeconds * 1000);
        const double wallUs =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count();
        // The same run without corrections would cost the two sides' plain
        // running; the recomputations are measured apart by running again with
        // the link's delay at zero (no late inputs) and taking the difference.
        test::NetLink quick(o, {.delayMs = 0, .seed = 1});
        const auto start2 = std::chrono::steady_clock::now();
        quick.Run(test::Duel(500, kSeconds, 17), kSeconds * 1000);
        const double baseUs =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start2)
                .count();
        const auto& h = link.host().session.stats();
        const auto& j = link.joiner().session.stats();
        const int64_t corrections = h.corrections + j.corrections;
        const int64_t t = link.now();
        const int64_t diff = link.host().session.Now(link.host().Mono(t)) -
                             link.joiner().session.Now(link.joiner().Mono(t));
        std::printf("%lld %.1f %.1f %.1f %.0f %.0f %lld %lld\n", static_cast<long long>(rtt),
                    corrections ? std::max(0.0, wallUs - baseUs) / static_cast<double>(corrections)
                                : 0.0,
                    static_cast<double>(corrections) / 2.0 / (kSeconds / 60.0),
                    corrections ? static_cast<double>(h.resimulatedMs + j.resimulatedMs) /
                                      static_cast<double>(corrections)
                                : 0.0,
                    static_cast<double>(link.BytesSent(0)) / kSeconds,
                    static_cast<double>(link.BytesSent(1)) / kSeconds, static_cast<long long>(diff),
                    static_cast<long long>(h.waits + j.waits));
    }
    return 0;
}
