// libFuzzer entry: a text input that is a valid script runs as it stands (the
// golden scripts are the seeds); any other input is decoded into events. Every
// invariant is checked after every handler; a break aborts with its name.
// MOFURON_FUZZ_PRINT=1 prints the script of each input on standard error.
#include "script/generate.h"
#include "script/script.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mofuron::script;
    Script script;
    std::string error;
    if (!Parse(std::string_view(reinterpret_cast<const char*>(data), size), script, error) ||
        script.lines.empty() || script.lines.back().t > 4 * 60 * 1000)
        script = FromBytes({data, size}, 4 * 60 * 1000);
    static const bool print = std::getenv("MOFURON_FUZZ_PRINT") != nullptr;
    if (print)
        std::fprintf(stderr, "%s", ToText(script).c_str());
    std::ostringstream sink;
    if (const auto broken = Run(script, sink, {.checkInvariants = true})) {
        std::fprintf(stderr, "invariant broken at t=%lld after %s: %s\n",
                     static_cast<long long>(broken->t), broken->event.c_str(),
                     broken->invariant.c_str());
        std::abort();
    }
    return 0;
}
