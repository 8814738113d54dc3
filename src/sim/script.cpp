/*
 * Turns an event script into a list of timed lines, then plays that list against a fresh form and
 * frame on a virtual clock. Parse has to accept the text first, because Run relies on its order of
 * times and its ranges without checking them again. For each line Run lets the frame catch up with
 * the line's time and then acts on it. With invariant checks on, the frame calls Observe, which
 * leaves the first break in a Checker that Run looks at between steps.
 */
#include "sim/script.h"

#include "frame/frame.h"
#include "game/wiring.h"
#include "model/invariants.h"

#include <ostream>

namespace mofuron::sim {

namespace {

// Bounds times and stall lengths alike, so the sum of the two stays below 2^32 and fits easily in
// int64_t.
constexpr int64_t kMaxTime = 2147483647;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The views point into the caller's text, so that text must outlive them; Parse keeps its copy of
// the line for the whole pass.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        const size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        // Trailing blanks end the loop with nothing collected, and this test keeps them from
        // becoming an empty field.
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Plain decimal digits within 0..max.
bool Number(std::string_view s, int64_t max, int64_t& out) {
    if (s.empty())
        return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        // Testing after every digit stops a long number before it can overflow. With a maximum of
        // 65535, "65536" fails at its last digit, and out keeps its old value.
        if (v > max)
            return false;
    }
    out = v;
    return true;
}

} // namespace

// On failure, out still holds the lines before the bad one, so only the return value tells whether
// it is usable. A text with no end line, or with no lines at all, is accepted.
bool Parse(std::string_view text, Script& out, std::string& error) {
    out.lines.clear();
    // A UTF-8 byte order mark would otherwise stick to the first field and make it a bad time.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    int64_t lastTime = 0;
    int64_t stallEnd = 0; // the next line may not come before this
    size_t number = 0;
    size_t pos = 0;
    // The equal case takes in the empty piece after a final newline, which is skipped as blank; a
    // last line without a newline sets pos past the size and ends the loop.
    while (pos <= text.size()) {
        const size_t nl = text.find('\n', pos);
        std::string raw(text.substr(pos, nl == std::string_view::npos ? text.npos : nl - pos));
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        ++number;
        std::erase(raw, '\r');
        const auto fields = Fields(raw);
        // Blank and comment lines are already counted, so error messages give the line number as
        // an editor shows it.
        if (fields.empty() || fields[0].front() == '#')
            continue;
        auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        Line line;
        if (!Number(fields[0], kMaxTime, line.t))
            return fail("bad time '" + std::string(fields[0]) + "'");
        // Equal times pass, and such lines run in the order they are written.
        if (line.t < lastTime)
            return fail("time goes backwards");
        if (line.t < stallEnd)
            return fail("time falls inside a stall");
        if (fields.size() < 2)
            return fail("missing command");
        const std::string_view cmd = fields[1];
        size_t args = 0;
        if (cmd == "key-down" || cmd == "key-up") {
            line.op = cmd == "key-down" ? Op::KeyDown : Op::KeyUp;
            args = 1;
            // The argument is read only when the field count is right; otherwise the checks below
            // report it as missing or extra.
            if (fields.size() == 3 && !Number(fields[2], 65535, line.arg))
                return fail("bad key code '" + std::string(fields[2]) + "'");
        } else if (cmd == "click") {
            line.op = Op::Click;
            args = 1;
            if (fields.size() == 3 && !FindItem(fields[2], line.item))
                return fail("unknown name '" + std::string(fields[2]) + "'");
        } else if (cmd == "stall") {
            line.op = Op::Stall;
            args = 1;
            if (fields.size() == 3 && !Number(fields[2], kMaxTime, line.arg))
                return fail("bad stall length '" + std::string(fields[2]) + "'");
        } else if (cmd == "dump") {
            line.op = Op::Dump;
        } else if (cmd == "end") {
            line.op = Op::End;
        } else {
            return fail("unknown command '" + std::string(cmd) + "'");
        }
        if (fields.size() < 2 + args)
            return fail("missing argument");
        if (fields.size() > 2 + args)
            return fail("extra argument");
        lastTime = line.t;
        // A stall of 50 at time 100 sets 150: a next line at 149 is refused, one at 150 is
        // accepted.
        if (line.op == Op::Stall)
            stallEnd = line.t + line.arg;
        out.lines.push_back(line);
        if (line.op == Op::End)
            break;
    }
    return true;
}

namespace {

struct Checker {
    Frame* frame;
    std::optional<Break> broken;
};

void Observe(void* ctx, const Form1& f, int64_t now) {
    auto* c = static_cast<Checker*>(ctx);
    // More handlers may run before Run looks at the checker, and the first break must not be
    // overwritten by what follows from it.
    if (c->broken)
        return;
    if (const char* name = BrokenInvariant(f)) {
        std::string event = c->frame->EventName();
        // Key events show their argument even when it is 0, since 0 is a key code that Parse
        // accepts.
        if (c->frame->EventArg() != 0 || event.starts_with("key"))
            event += " " + std::to_string(c->frame->EventArg());
        c->broken = Break{now, name, event};
    }
}

} // namespace

std::optional<Break> Run(const Script& script, std::ostream& out, const RunOptions& options) {
    Form1 form;
    Frame frame(form, GameHandlers());
    Checker checker{&frame, {}};
    frame.SetInvariantChecks(false); // reported here instead of aborting
    // Without the option nothing ever fills checker.broken, so every return below yields an empty
    // result.
    if (options.checkInvariants)
        frame.SetObserver(Observe, &checker);
    frame.Start(0);
    for (const Line& line : script.lines) {
        // Catches a break from the start or from the previous line's action, before the clock
        // moves on.
        if (checker.broken)
            return checker.broken;
        frame.RunTicksBefore(line.t);
        // Returning here keeps the line from acting, so no dump shows a state after the break.
        if (checker.broken)
            return checker.broken;
        switch (line.op) {
        case Op::KeyDown:
            frame.KeyDown(line.t, static_cast<int>(line.arg), 0);
            break;
        case Op::KeyUp:
            frame.KeyUp(line.t, static_cast<int>(line.arg), 0);
            break;
        case Op::Click:
            frame.Click(line.t, line.item);
            // Quitting ends the run at once: the quit line is the last output and later script
            // lines are ignored.
            if (frame.Ended()) {
                out << "{\"t\":" << line.t << ",\"quit\":-1}\n";
                return checker.broken;
            }
            break;
        case Op::Stall:
            frame.RunMerged(line.t + line.arg, false);
            break;
        case Op::Dump:
            out << Dump(form, line.t) << '\n';
            break;
        case Op::End:
            return checker.broken;
        }
    }
    // Reached when the script has no end line; a break caused by its last line is still reported.
    return checker.broken;
}

} // namespace mofuron::sim
