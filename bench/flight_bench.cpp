// Simulated ball flight per CPU second: the ball bounces between the walls
// with the clock running, through the real frame and ball tick.
#include "frame/frame.h"
#include "game/wiring.h"

#include <benchmark/benchmark.h>

using namespace mofuron;

static void BM_BallFlightThreeMinutes(benchmark::State& state) {
    constexpr int64_t kThreeMinutes = 3 * 60 * 1000;
    for (auto _ : state) {
        Form1 f;
        Frame frame(f, GameHandlers());
        frame.Start();
        frame.Handle(0, [](Form1& g) {
            g.Match_min = 3;
            g.Mofuron.Move(100, 150);
            g.Dir_X = 1;
            g.Dir_Y = 0; // level flight: the ball stays on the field and only the walls turn it
            g.Speed_X = 10;
            g.Speed_Y = 2;
            g.Timer_P.SetEnabled(true);
        });
        frame.RunDue(kThreeMinutes + 1, Frame::Until::Before,
                     Frame::Ticks::OnTime); // the last tick falls due at exactly 3:00
        benchmark::DoNotOptimize(f.Mofuron.Left);
        if (f.残り時間_分.Caption != "3")
            state.SkipWithError("the clock did not run three minutes");
    }
    // Simulated seconds per wall second: a custom rate counter.
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kThreeMinutes / 1000.0,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BallFlightThreeMinutes)->Unit(benchmark::kMicrosecond);
