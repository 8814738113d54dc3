// Soak run: generated event scripts through the simulator with every invariant
// checked after every handler. Prints the count of scripts, the simulated hours
// and the breaks. Usage: mofuron_soak [scripts] [seed]
#include "script/generate.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

int main(int argc, char** argv) {
    const long long scripts = argc > 1 ? std::atoll(argv[1]) : 1000000;
    uint64_t state = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0x9E3779B97F4A7C15ull;
    auto next = [&state] { // xorshift64*: a fixed seed gives the same soak every time
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<uint8_t>((state * 0x2545F4914F6CDD1Dull) >> 56);
    };
    const auto start = std::chrono::steady_clock::now();
    long long breaks = 0;
    double simulatedMs = 0;
    std::vector<uint8_t> bytes;
    for (long long n = 0; n < scripts; ++n) {
        bytes.resize(30 + next() % 200);
        for (auto& b : bytes)
            b = next();
        const auto script = mofuron::script::FromBytes(bytes);
        std::ostringstream sink;
        const auto broken = mofuron::script::Run(script, sink, {.checkInvariants = true});
        // A script that quits ends at its quit line: {"t":T,"quit":-1}.
        const std::string out = sink.str();
        const size_t quit = out.rfind("{\"t\":");
        simulatedMs += static_cast<double>(quit != std::string::npos &&
                                                   out.find("\"quit\"", quit) != std::string::npos
                                               ? std::atoll(out.c_str() + quit + 5)
                                               : script.lines.back().t);
        if (broken) {
            if (++breaks <= 5)
                std::fprintf(stderr, "break at t=%lld after %s: %s\n--- script ---\n%s---\n",
                             static_cast<long long>(broken->t), broken->event.c_str(),
                             broken->invariant.c_str(), mofuron::script::ToText(script).c_str());
        }
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("scripts=%lld simulated_hours=%.1f breaks=%lld wall_seconds=%.1f\n", scripts,
                simulatedMs / 3.6e6, breaks, wall);
    return breaks ? 1 : 0;
}
