// Relayed sessions through a TURN server for bench/relay_cpu.py: K pairs of
// ICE pipes in this process, every side forced through the relay, each side
// sending game-like traffic (RATE datagrams/s of SIZE bytes) for SECONDS.
//
//   mofuron_relay_bench TURN-ADDRESS USER PASSWORD PAIRS SECONDS [RATE [SIZE]]
//
// It prints "connected N MS" once every pair has a path (or the wait ran out),
// then "traffic" when the timed part starts and "done SENT RECEIVED BYTES"
// (datagrams and payload bytes, all sides) when it ends, each on its own line
// and flushed, so that a script can sample the relay's CPU between them.
#include "support/ice_pair.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

using namespace mofuron;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s TURN-ADDRESS USER PASSWORD PAIRS SECONDS [RATE [SIZE]]\n",
                     argv[0]);
        return 2;
    }
    const int pairs = std::atoi(argv[4]);
    const double seconds = std::atof(argv[5]);
    const int rate = argc > 6 ? std::atoi(argv[6]) : 30;
    const size_t size = argc > 7 ? static_cast<size_t>(std::atoi(argv[7])) : 34;
    if (pairs < 1 || pairs > 500 || seconds <= 0 || rate < 1 || rate > 1000 || size < 1 ||
        size > 1200) {
        std::fprintf(stderr, "out of range\n");
        return 2;
    }

    ice::Config c;
    c.localAddresses = {"127.0.0.1"};
    c.relayOnly = true;
    c.turn = {{argv[1], argv[2], argv[3]}};
    std::vector<std::unique_ptr<testing::IcePair>> all;
    for (int i = 0; i < pairs; ++i) {
        std::string error;
        all.push_back(testing::IcePair::Open(c, c, error));
        if (all.back() == nullptr) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    const auto start = Clock::now();
    int connected = 0;
    while (Clock::now() - start < std::chrono::seconds(30)) {
        connected = 0;
        for (auto& p : all) {
            p->Pump(0);
            connected += p->outcome[0] && p->outcome[1] ? 1 : 0;
        }
        if (connected == pairs)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int relayed = 0;
    for (auto& p : all)
        for (const auto& o : p->outcome)
            relayed += o && o->kind == ice::Event::Kind::Connected && o->relayed ? 1 : 0;
    std::printf(
        "connected %d %lld relayed-sides %d\n", connected,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()),
        relayed);
    std::printf("traffic\n");
    std::fflush(stdout);

    std::vector<uint8_t> datagram(size, 0x5a);
    std::array<uint8_t, 1500> buffer{};
    uint64_t sent = 0, received = 0, bytes = 0;
    const auto period = std::chrono::duration<double>(1.0 / rate);
    const auto trafficStart = Clock::now();
    const auto end = trafficStart + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    auto next = trafficStart;
    while (Clock::now() < end) {
        if (Clock::now() >= next) {
            for (auto& p : all)
                for (auto& side : p->side)
                    if (side->Send(net::Endpoint{}, datagram)) {
                        ++sent;
                        bytes += size;
                    }
            next += std::chrono::duration_cast<Clock::duration>(period);
        }
        for (auto& p : all)
            for (auto& side : p->side) {
                while (side->Receive(buffer))
                    ++received;
            }
        std::this_thread::sleep_until(std::min(next, end));
    }
    std::printf("done %llu %llu %llu\n", static_cast<unsigned long long>(sent),
                static_cast<unsigned long long>(received), static_cast<unsigned long long>(bytes));
    std::fflush(stdout);
    return 0;
}
