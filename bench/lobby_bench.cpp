// The lobby's logic on one core, no sockets: registrations and joins (with
// their TURN credentials) per second, the memory a room takes (waiting, joined,
// with a match's record and an onlooker), and what one agreed line costs to
// fan out to its onlookers.
#include "lobby/lobby.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <string>
#include <vector>

namespace {

using namespace mofuron::lobby;

struct Bench {
    uint64_t counter = 0;
    Lobby lobby{LobbyOptions{{"192.0.2.1:3478"},
                             {"192.0.2.2:3478", "[2001:db8::2]:3478"},
                             "a-secret-of-some-length-0123456789",
                             [this](std::span<uint8_t> out) {
                                 ++counter;
                                 for (size_t i = 0; i < out.size(); ++i)
                                     out[i] = static_cast<uint8_t>(
                                         (counter * 2654435761u) >> (8 * (i % 4)) ^ i * 77);
                             }}};
    Time now{1000, 1700000000};
    size_t opened = 0;

    ConnId Open() {
        // A fresh address every four connections (under every per-address
        // limit), taken round again after 4096.
        const size_t a = opened++ / 4 % 4096;
        return *lobby.Open("10." + std::to_string(a / 65536 % 256) + "." +
                               std::to_string(a / 256 % 256) + "." + std::to_string(a % 256),
                           now);
    }
    void Say(ConnId id, std::string_view text) {
        lobby.Receive(id, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, now);
    }
    std::string Take(ConnId id) {
        std::string all;
        for (std::string_view out = lobby.Outgoing(id); !out.empty(); out = lobby.Outgoing(id)) {
            all.append(out);
            lobby.Wrote(id, out.size());
        }
        return all;
    }
    // A host and its code.
    std::pair<ConnId, std::string> Host() {
        const ConnId h = Open();
        Say(h, "host 1.0\n");
        return {h, Take(h).substr(5, 10)};
    }
};

// A host registers and is told its code; then it leaves.
void BM_Registration(benchmark::State& state) {
    Bench b;
    for (auto _ : state) {
        auto [host, code] = b.Host();
        benchmark::DoNotOptimize(code);
        b.lobby.Closed(host, b.now);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Registration);

// A joiner names a code and both players get the servers, fresh TURN
// credentials and `peer`; then both leave.
void BM_Join(benchmark::State& state) {
    Bench b;
    for (auto _ : state) {
        state.PauseTiming();
        auto [host, code] = b.Host();
        const std::string join = "join " + code + " 1.0\n";
        state.ResumeTiming();
        const ConnId j = b.Open();
        b.Say(j, join);
        benchmark::DoNotOptimize(b.Take(j));
        benchmark::DoNotOptimize(b.Take(host));
        state.PauseTiming();
        b.lobby.Closed(j, b.now);
        b.lobby.Closed(host, b.now);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Join);

// Heap bytes per room, by mallinfo2 before and after 1000 rooms: waiting for a
// joiner (0), joined (1), joined with a three-minute match's record uploaded
// by both (800 lines, 14 KB) and one onlooker caught up (2).
void BM_RoomMemory(benchmark::State& state) {
    constexpr int kRooms = 1000;
    const int64_t stage = state.range(0);
    std::vector<std::string> record;
    for (int i = 0; i < 800; ++i)
        record.push_back("line " + std::to_string(1000 + i * 220) + " key-down " +
                         std::to_string(37 + i % 3) + "\n");
    double perRoom = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<Bench>();
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        for (int r = 0; r < kRooms; ++r) {
            auto [host, code] = b->Host();
            if (stage >= 1) {
                const ConnId j = b->Open();
                b->Say(j, "join " + code + " 1.0\n");
                b->Take(j), b->Take(host);
                if (stage >= 2) {
                    const ConnId o = b->Open();
                    b->Say(o, "watch " + code + " 1.0\n");
                    for (const std::string& line : record) {
                        b->Say(host, line);
                        b->Say(j, line);
                    }
                    b->Take(o);
                }
            }
        }
        const size_t after = mallinfo2().uordblks;
        perRoom = static_cast<double>(after - before) / kRooms;
        b.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_room"] = perRoom;
}
BENCHMARK(BM_RoomMemory)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

// One agreed line uploaded by both players and written out to every onlooker.
void BM_Fanout(benchmark::State& state) {
    const auto onlookers = static_cast<size_t>(state.range(0));
    Bench b;
    auto [host, code] = b.Host();
    const ConnId j = b.Open();
    b.Say(j, "join " + code + " 1.0\n");
    b.Take(j), b.Take(host);
    std::vector<ConnId> watching;
    for (size_t i = 0; i < onlookers; ++i) {
        watching.push_back(b.Open());
        b.Say(watching.back(), "watch " + code + " 1.0\n");
        b.Take(watching.back());
    }
    const std::string line = "line 123456 key-down 37\n";
    // The iterations stay under kMaxRecordLines, so every line is kept and sent.
    for (auto _ : state) {
        b.Say(host, line);
        b.Say(j, line);
        for (const ConnId id : b.lobby.TakeReady()) {
            const std::string_view out = b.lobby.Outgoing(id);
            benchmark::DoNotOptimize(out.data());
            b.lobby.Wrote(id, out.size());
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["ns_per_onlooker"] =
        benchmark::Counter(static_cast<double>(state.iterations() * onlookers),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Fanout)->Arg(1)->Arg(8)->Arg(64)->Iterations(16000);

} // namespace
