// The cost of recording and the speed of a seek in a replay.
//   BM_Input / BM_InputRecorded[States]: a key handed to the game, without and
//     with a recorder writing its line (and its state comment): the difference
//     is the recorder's cost per line.
//   BM_SeekToEndOfThreeMinutes: a replay in the window seeking from the start
//     to the end of a three-minute match recording, from the nearest copy of the
//     game kept when it first played through.
//   BM_SeekInADay: a replay of a day's recording (a match every 200 s, the loop
//     waking every 50 ms, 1.8 million lines) seeking back and forth at random,
//     once it has played through once; counters: the copies kept and the time
//     between them.
#include "frame/frame.h"
#include "game/wiring.h"
#include "realtime/driver.h"
#include "recording/recorder.h"
#include "recording/replay.h"
#include "script/script.h"
#include "view/window.h"

#include "support/long_play.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using namespace mofuron;
using namespace mofuron::ui;

namespace {

// Hands the game keys that change nothing on the title screen, one per ms.
void Keys(benchmark::State& state, int recorder) {
    Form1 f;
    int64_t now = 0;
    GameDriver driver(f, [&now] { return now; });
    driver.start();
    std::unique_ptr<Recorder> rec;
    if (recorder) {
        const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        rec = std::make_unique<Recorder>(fd, "/dev/null", false, recorder == 2, driver);
    }
    for (auto _ : state) {
        ++now;
        driver.keyDown(65, 0);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Input(benchmark::State& state) {
    Keys(state, 0);
}
void BM_InputRecorded(benchmark::State& state) {
    Keys(state, 1);
}
void BM_InputRecordedStates(benchmark::State& state) {
    Keys(state, 2);
}
BENCHMARK(BM_Input);
BENCHMARK(BM_InputRecorded);
BENCHMARK(BM_InputRecordedStates);

// The golden three-minute match as the window would record it: a wake-up at
// every due tick, late by 0 to 3 ms.
script::Script ThreeMinuteRecording() {
    std::ifstream in(MOFURON_GOLDEN_DIR "/two_player_three_minutes.script", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    script::Script plain, rec;
    std::string error;
    script::Parse(text, plain, error);
    rec.recording = true;
    Form1 f;
    Frame frame(f, GameHandlers());
    frame.Start(0);
    int64_t late = 0;
    int64_t last = 0;
    for (const script::Line& line : plain.lines) {
        while (const auto due = frame.NextDue()) {
            const int64_t t = std::max(last, *due + late++ % 4);
            if (t >= line.t)
                break;
            rec.lines.push_back({t, script::Op::Wake, 0, {}});
            script::Step(frame, rec.lines.back(), true);
            last = t;
        }
        if (line.op == script::Op::Dump)
            continue;
        script::Step(frame, line, true);
        rec.lines.push_back(line);
        last = line.t;
    }
    return rec;
}

void BM_SeekToEndOfThreeMinutes(benchmark::State& state) {
    const script::Script rec = ThreeMinuteRecording();
    int64_t wall = 0;
    ReplayPlayer player(rec, [&wall] { return wall; });
    const Form1& f = player.form();
    GameWindow w(f, [](ItemId) { return false; });
    w.show();
    player.playIn(w, [&w] { w.refresh(); });
    player.start();
    player.togglePause();
    for (auto _ : state) {
        state.PauseTiming();
        player.seekTo(0);
        state.ResumeTiming();
        player.seekTo(player.length());
    }
    state.counters["lines"] = double(rec.lines.size());
    state.counters["length_s"] = double(player.length()) / 1000;
    // The golden match ends with a win for 1P, then returns to the title.
    if (player.length() < 180000 || f.ホイッスル(2).Caption != "1P WIN")
        state.SkipWithError("the recording does not hold a whole match");
}
BENCHMARK(BM_SeekToEndOfThreeMinutes)->Unit(benchmark::kMillisecond);

void BM_SeekInADay(benchmark::State& state) {
    static const script::Script rec = test::LongPlay(24);
    int64_t wall = 0;
    ReplayPlayer player(rec, [&wall] { return wall; });
    player.start();
    player.togglePause();
    player.seekTo(player.length());
    uint64_t x = 88172645463325252ull; // a fixed sequence of places
    for (auto _ : state) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        player.seekTo(static_cast<int64_t>(x % static_cast<uint64_t>(player.length())));
    }
    state.counters["lines"] = double(rec.lines.size());
    state.counters["copies"] = double(player.copies());
    state.counters["spacing_s"] = double(player.copySpacing()) / 1000;
    state.counters["script_MB"] = double(rec.lines.Bytes()) / 1e6;
}
BENCHMARK(BM_SeekInADay)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
