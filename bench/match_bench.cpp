// Simulated play per CPU second of a whole three-minute "1P VS 2P" match: both
// players' keys come from the checked-in golden script, from the first serve to
// the result and back to the title, all through the real frame and handlers.
#include "frame/frame.h"
#include "game/wiring.h"
#include "script/script.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace mofuron;

static void BM_TwoPlayerMatchThreeMinutes(benchmark::State& state) {
    std::ifstream in(MOFURON_GOLDEN_DIR "/two_player_three_minutes.script", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    script::Script script;
    std::string error;
    if (!script::Parse(text, script, error) || script.lines.empty()) {
        state.SkipWithError(("the match script does not read: " + error).c_str());
        return;
    }
    int64_t simulated = 0;
    bool resultShown = true;
    for (auto _ : state) {
        Form1 f;
        Frame frame(f, GameHandlers());
        frame.Start();
        for (const script::Line& line : script.lines) {
            // The return to the title comes once the result has shown.
            if (line.op == script::Op::Click && line.item == ItemId::閉じる)
                resultShown =
                    resultShown && f.ホイッスル(2).Visible == True && f.残り時間_分.Caption == "3";
            script::Step(frame, line, script.recording);
        }
        simulated += frame.Now();
        benchmark::DoNotOptimize(f.Score_1P.Caption);
    }
    if (!resultShown)
        state.SkipWithError("the match did not run its three minutes to a result");
    // Simulated seconds per wall second: a custom rate counter.
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(simulated) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TwoPlayerMatchThreeMinutes)->Unit(benchmark::kMicrosecond);
