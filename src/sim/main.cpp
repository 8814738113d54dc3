// mofuron-sim: reads an event script on standard input and prints a state dump
// for every dump line. Exit status 2 for a malformed script, nothing run.
#include "sim/script.h"

#include <iostream>
#include <iterator>
#include <string>

int main() {
    std::ios::sync_with_stdio(false);
    const std::string text{std::istreambuf_iterator<char>(std::cin),
                           std::istreambuf_iterator<char>()};
    mofuron::sim::Script script;
    std::string error;
    if (!mofuron::sim::Parse(text, script, error)) {
        std::cerr << error << '\n';
        return 2;
    }
    mofuron::sim::Run(script, std::cout);
    std::cout.flush();
    return 0;
}
