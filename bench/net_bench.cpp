// Network sessions on a simulated link (5 % loss), two tables:
//  - at 50, 100 and 200 ms round trip with 20 ms of jitter: the cost of one
//    recomputation of the shown game, how many there are a minute, the bytes
//    of session messages each way, the clocks' difference after sync, and how
//    often a side waited;
//  - at round trips 50 to 400 ms with 0, 30 and 60 ms of jitter each way: the
//    waits per side and minute (each a visible stop) and the largest
//    correction, as game time recomputed at once.
//  - the cost of the per-second hash of the agreed state, over the state
//    itself, beside the same hash over its dump's text.
// The times are measured on this machine's clock.
#include "net/state_hash.h"
#include "script/script.h"
#include "support/net_link.h"

#include <chrono>
#include <cstdio>

using namespace mofuron;

namespace {

constexpr int64_t kSeconds = 120;

double Minutes() {
    return static_cast<double>(kSeconds) / 60.0;
}

void CostTable() {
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
        const auto h = link.host().session.stats();
        const auto j = link.joiner().session.stats();
        const int64_t corrections = h.corrections + j.corrections;
        const int64_t t = link.now();
        const int64_t diff = link.host().session.Now(link.host().Mono(t)) -
                             link.joiner().session.Now(link.joiner().Mono(t));
        std::printf("%lld %.1f %.1f %.1f %.0f %.0f %lld %lld\n", static_cast<long long>(rtt),
                    corrections ? std::max(0.0, wallUs - baseUs) / static_cast<double>(corrections)
                                : 0.0,
                    static_cast<double>(corrections) / 2.0 / Minutes(),
                    corrections ? static_cast<double>(h.resimulatedMs + j.resimulatedMs) /
                                      static_cast<double>(corrections)
                                : 0.0,
                    static_cast<double>(link.BytesSent(0)) / kSeconds,
                    static_cast<double>(link.BytesSent(1)) / kSeconds, static_cast<long long>(diff),
                    static_cast<long long>(h.waits + j.waits));
    }
}

void WaitTable() {
    std::printf("\nrtt_ms jitter_ms waits_per_side_min largest_correction_ms "
                "resim_ms_per_correction records_equal\n");
    for (int64_t rtt : {50, 100, 200, 300, 400}) {
        for (int64_t jitter : {0, 30, 60}) {
            net::SessionOptions o;
            o.gameVersion = "bench";
            // Each way: half the round trip, plus up to the jitter.
            test::NetLink link(o, {.delayMs = rtt / 2,
                                   .jitterMs = jitter,
                                   .loss = 0.05,
                                   .seed = static_cast<uint32_t>(rtt * 1000 + jitter)});
            std::vector<test::NetEvent> ev = test::Duel(500, kSeconds, 17);
            ev.push_back({kSeconds * 1000 + 1000, 0, test::NetEvent::Kind::Leave});
            link.Run(ev, kSeconds * 1000 + 1000 + 3 * rtt + 2000);
            const auto h = link.host().session.stats();
            const auto j = link.joiner().session.stats();
            const int64_t corrections = h.corrections + j.corrections;
            std::printf("%lld %lld %.1f %lld %.1f %s\n", static_cast<long long>(rtt),
                        static_cast<long long>(jitter),
                        static_cast<double>(h.waits + j.waits) / 2.0 / Minutes(),
                        static_cast<long long>(std::max(h.largestResimMs, j.largestResimMs)),
                        corrections ? static_cast<double>(h.resimulatedMs + j.resimulatedMs) /
                                          static_cast<double>(corrections)
                                    : 0.0,
                        link.host().record == link.joiner().record ? "yes" : "NO");
        }
    }
}

// The hash of a match in play, and the same FNV-1a over the dump's text.
void HashCost() {
    Form1 f;
    Frame frame(f, GameHandlers());
    frame.Start(0);
    frame.Click(100, ItemId::二人用);
    frame.KeyDown(300, vk::Numpad3, 0);
    frame.RunDue(5000, Frame::Until::Through, Frame::Ticks::OnTime);
    constexpr int kRounds = 20000;
    uint64_t sink = 0;
    const auto time = [&](auto&& hash) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i)
            sink += hash(i);
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                   .count() /
               kRounds;
    };
    const double state = time([&](int i) { return net::StateHash(f, i); });
    const double text = time([&](int i) {
        uint64_t h = 14695981039346656037ull;
        for (char c : script::Dump(f, i)) {
            h ^= static_cast<unsigned char>(c);
            h *= 1099511628211ull;
        }
        return h;
    });
    std::printf("\nhash_us_over_state hash_us_over_dump_text\n%.2f %.2f\n", state, text);
    if (sink == 42)
        std::printf("\n");
}

} // namespace

int main() {
    CostTable();
    WaitTable();
    HashCost();
    return 0;
}
