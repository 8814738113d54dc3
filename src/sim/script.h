// The headless simulator: event scripts in, state dumps out, on a virtual clock.
#pragma once

#include "model/form.h"
#include "model/tables.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mofuron::sim {

enum class Op : uint8_t { KeyDown, KeyUp, Click, Stall, Dump, End };

struct Line {
    int64_t t = 0;
    Op op = Op::Dump;
    int64_t arg = 0; // key code or stall length
    ItemId item = ItemId::モード選択;
};

struct Script {
    std::vector<Line> lines;
};

// Parses a whole script; on the first malformed line returns false with
// "line N: what is wrong" in error. Lines after end are not read.
bool Parse(std::string_view text, Script& out, std::string& error);

// One state dump as a line of JSON (no newline).
std::string Dump(const Form1& f, int64_t t);

// An invariant that a handler broke, with when and after what.
struct Break {
    int64_t t = 0;
    std::string invariant;
    std::string event;
};

// Runs a parsed script from program start, writing dumps (and the quit line) to
// out. With checkInvariants, the run stops at the first broken invariant and
// returns it.
struct RunOptions {
    bool checkInvariants = false;
};
std::optional<Break> Run(const Script& script, std::ostream& out, const RunOptions& options = {});

} // namespace mofuron::sim
