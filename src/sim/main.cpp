// mofuron-sim: reads an event script on standard input and prints a state dump
// for every dump line. Exit status 2 for a malformed script, nothing run.
// With --check-invariants, a broken invariant stops the run with exit status 3.
#include "sim/script.h"

#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    mofuron::sim::RunOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check-invariants") == 0) {
            options.checkInvariants = true;
        } else {
            std::cerr << "usage: mofuron-sim [--check-invariants] < script\n";
            return 64;
        }
    }
    std::ios::sync_with_stdio(false);
    const std::string text{std::istreambuf_iterator<char>(std::cin),
                           std::istreambuf_iterator<char>()};
    mofuron::sim::Script script;
    std::string error;
    if (!mofuron::sim::Parse(text, script, error)) {
        std::cerr << error << '\n';
        return 2;
    }
    const auto broken = mofuron::sim::Run(script, std::cout, options);
    std::cout.flush();
    if (broken) {
        std::cerr << "invariant broken at t=" << broken->t << " after " << broken->event << ": "
                  << broken->invariant << '\n';
        return 3;
    }
    return 0;
}
