// Simulated play per CPU second of a whole three-minute "1P VS COM" match: the
// computer steers, serves and shoots while player 1's keys come from a script,
// all through the real frame and handlers.
#include "frame/frame.h"
#include "game/wiring.h"
#include "model/keys.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using namespace mofuron;

namespace {

struct KeyEvent {
    int64_t t;
    bool down;
    int code;
};

// Player 1's keys: Space taps between walks to either side. A held key repeats
// as the keyboard repeats it, and ends with one key-up.
std::vector<KeyEvent> PlayerKeys(int64_t until) {
    std::vector<KeyEvent> keys;
    const auto hold = [&](int64_t from, int64_t length, int code) {
        keys.push_back({from, true, code});
        for (int64_t r = from + RepeatDelayMs; r < from + length; r += RepeatIntervalMs)
            keys.push_back({r, true, code});
        keys.push_back({from + length, false, code});
    };
    // Walks of uneven lengths, so the pattern does not lock into the rally's rhythm.
    const int64_t walks[] = {300, 700, 450, 1100, 250, 900, 600};
    int64_t t = 500;
    for (int i = 0; t < until; ++i) {
        hold(t, 60, vk::Space);
        t += 170;
        hold(t, walks[i % 7], i % 2 == 0 ? vk::Right : vk::Left);
        t += walks[i % 7] + 90;
        hold(t, 60, vk::Space);
        t += 230 + 40 * (i % 5);
    }
    return keys;
}

} // namespace

static void BM_ComputerMatchThreeMinutes(benchmark::State& state) {
    // Three minutes of ball time with goal pauses between rallies and the
    // finish; the script runs until the result shows.
    constexpr int64_t kLongest = 10 * 60 * 1000;
    const std::vector<KeyEvent> keys = PlayerKeys(kLongest);
    int64_t simulated = 0;
    for (auto _ : state) {
        Form1 f;
        Frame frame(f, GameHandlers());
        frame.Start();
        frame.Click(10, ItemId::Three);
        frame.Click(20, ItemId::Cold_No); // a cold game would end it early
        frame.Click(30, ItemId::一人用);
        for (const KeyEvent& k : keys) {
            frame.RunDue(k.t, Frame::Until::Before, Frame::Ticks::OnTime);
            if (f.ホイッスル(2).Visible == True)
                break;
            if (k.down)
                frame.KeyDown(k.t, k.code, 0);
            else
                frame.KeyUp(k.t, k.code, 0);
        }
        simulated += frame.Now();
        benchmark::DoNotOptimize(f.Score_1P.Caption);
        if (f.ホイッスル(1).Caption != "GAME SET" || f.残り時間_分.Caption != "3" ||
            f.ホイッスル(2).Visible != True)
            state.SkipWithError("the match did not run its three minutes to a result");
    }
    // Simulated seconds per wall second: a custom rate counter.
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(simulated) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComputerMatchThreeMinutes)->Unit(benchmark::kMicrosecond);
