/*
 * Parses event scripts, holds them packed, writes them back as text and runs them against a game
 * form. Text goes line by line through Parser, which checks order and arguments before appending
 * to Lines; Run then decodes those lines in sequence and hands each to Step, which advances the
 * frame's clock and applies the event. The recording flag, set by the parser, changes both which
 * commands are allowed and how Step runs the ticks. An observer called by the frame can end a run
 * at the first broken invariant.
 */
#include "script/script.h"

#include "script/quote.h"

#include "frame/frame.h"
#include "game/wiring.h"
#include "model/invariants.h"

#include <ostream>

namespace mofuron::script {

namespace {

constexpr int64_t kMaxTime = 2147483647;
constexpr size_t kQuotedChars = 40;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Up to four fields of a line (a fifth means an extra argument); count says how
// many there were in all.
struct Fields {
    std::string_view f[4];
    size_t count = 0;
};

// The fields are views into line, so they live only as long as its characters do.
Fields Split(std::string_view line) {
    Fields out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        const size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        if (i > start) {
            if (out.count < 4)
                out.f[out.count] = line.substr(start, i - start);
            ++out.count;
        }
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
        // Checking after each digit stops a long run of digits before it can overflow: with max
        // 65535, the input 655360 is refused at its fifth digit, when v is 65536.
        v = v * 10 + (c - '0');
        if (v > max)
            return false;
    }
    out = v;
    return true;
}

// Seven bits to a byte, lowest first, with the high bit set while more follow: 300 becomes AC 02.
void PutVarint(std::vector<uint8_t>& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

// Leaves p just after the number. There is no end check, so p must stand at a number PutVarint
// wrote.
uint64_t GetVarint(const uint8_t*& p) {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = *p++;
        v |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80))
            return v;
    }
}

// Both push_back and Decode ask this which operations carry a number. A new operation with an
// argument must be added here, or its argument is not stored.
bool HasArgument(Op op) {
    return op == Op::KeyDown || op == Op::KeyUp || op == Op::Stall || op == Op::Click;
}

} // namespace

std::string Quote(std::string_view field) {
    std::string out = "'";
    // What is compared is bytes used, not characters shown, so a field of exactly 40 characters is
    // quoted whole, even when its characters take several bytes each.
    const size_t taken = AppendEscaped(out, field, kQuotedChars);
    if (taken < field.size())
        return out + "...' (" + std::to_string(field.size()) + " bytes)";
    return out + '\'';
}

// ---- Lines ----

void Lines::push_back(const Line& line) {
    // last_ starts at time 0, as begin() does, so the first line's difference is its own time. A
    // line at 95 after one at 100 gives -5, which is stored as 9.
    const int64_t delta = line.t - last_.t;
    bytes_.push_back(static_cast<uint8_t>(line.op));
    // Zigzag: small differences either way take one byte.
    PutVarint(bytes_, (static_cast<uint64_t>(delta) << 1) ^ static_cast<uint64_t>(delta >> 63));
    if (line.op == Op::Click)
        PutVarint(bytes_, static_cast<uint64_t>(line.item));
    else if (HasArgument(line.op))
        PutVarint(bytes_, static_cast<uint64_t>(line.arg));
    last_ = line;
    // An argument that was not packed must not show in back() either; the same goes for the item
    // of a line that is not a click.
    if (!HasArgument(line.op))
        last_.arg = 0;
    if (line.op != Op::Click)
        last_.item = ItemId::モード選択;
    ++count_;
}

void Lines::clear() {
    bytes_.clear();
    count_ = 0;
    // The next difference is taken from last_, while begin() decodes from 0, so the two must start
    // again together.
    last_ = Line{};
}

Lines::const_iterator Lines::begin() const {
    return const_iterator(bytes_.data(), bytes_.data() + bytes_.size(), 0);
}

Lines::const_iterator Lines::end() const {
    const uint8_t* e = bytes_.data() + bytes_.size();
    // Iterators compare by position alone, so the time given here does not matter.
    return const_iterator(e, e, 0);
}

Lines::const_iterator::const_iterator(const uint8_t* pos, const uint8_t* end, int64_t t)
    : pos_(pos), next_(pos), end_(end) {
    line_.t = t;
    // The first line is decoded at once, so that dereferencing needs no work. At the end there is
    // no byte to read.
    if (pos_ != end_)
        Decode();
}

void Lines::const_iterator::Decode() {
    const uint8_t* p = pos_;
    line_.op = static_cast<Op>(*p++);
    const uint64_t z = GetVarint(p);
    // Undoes the zigzag: 9 gives 4 with all bits flipped, which is -5. The sum builds on the
    // previous line's time, so each line must be decoded exactly once and in order.
    line_.t += static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1);
    line_.arg = 0;
    line_.item = ItemId::モード選択;
    if (line_.op == Op::Click)
        line_.item = static_cast<ItemId>(GetVarint(p));
    else if (HasArgument(line_.op))
        line_.arg = static_cast<int64_t>(GetVarint(p));
    next_ = p;
}

Lines::const_iterator& Lines::const_iterator::operator++() {
    pos_ = next_;
    if (pos_ != end_)
        Decode();
    return *this;
}

// ---- Parser ----

Parser::Parser(Script& out) : out_(out) {
    // Whatever the script held is dropped, so lines of an earlier parse cannot mix with the new
    // ones. The parser writes through a reference, so the script must outlive it.
    out_.recording = false;
    out_.lines.clear();
}

Parser::Status Parser::Fail(const std::string& what) {
    error_ = "line " + std::to_string(number_) + ": " + what;
    return Status::Malformed;
}

bool Parser::Begin(std::string_view& line, Ending ending) {
    // Blank lines and comments count too, so that messages give the line's number in the input.
    // The byte order mark has to go before parsing, or it would spoil the time field of the first
    // line.
    ++number_;
    if (number_ == 1 && line.starts_with("\xEF\xBB\xBF"))
        line.remove_prefix(3);
    // The flag is set only once the recording line has been accepted, so a cut line that is itself
    // the recording header is still read as whole.
    if (ending == Ending::Newline || !out_.recording)
        return false;
    // A recording is written in whole lines: one without its newline was being
    // written when the game stopped, and what it would have said is unknown.
    if (line.find_first_not_of(" \t\r") != std::string_view::npos)
        warning_ = "line " + std::to_string(number_) +
                   ": the last line is unfinished and left out (the recording was cut short)";
    return true;
}

Parser::Status Parser::FeedOverlong(std::string_view head, Ending ending) {
    if (done_)
        return Status::Done;
    if (Begin(head, ending))
        return Status::More;
    // Only the head can be judged: if it is all blanks, the line counts as malformed, whatever its
    // dropped rest held.
    const size_t first = head.find_first_not_of(" \t");
    if (first != std::string_view::npos && head[first] == '#')
        return Status::More;
    return Fail("line longer than " + std::to_string(head.size()) + " bytes");
}

Parser::Status Parser::Feed(std::string_view raw, Ending ending) {
    if (done_)
        return Status::Done;
    if (Begin(raw, ending))
        return Status::More;
    // Carriage returns are dropped wherever they are; a line rarely has any.
    std::string cleaned;
    // cleaned is declared outside this block because raw, and the fields split from it, go on
    // pointing into it.
    if (raw.find('\r') != std::string_view::npos) {
        cleaned.assign(raw);
        std::erase(cleaned, '\r');
        raw = cleaned;
    }
    const Fields fields = Split(raw);
    if (fields.count == 0 || fields.f[0].front() == '#')
        return Status::More;
    // Cleared after the comment test but before the checks, so comments and blanks may stand
    // before the recording line but no other line may.
    const bool first = first_;
    first_ = false;
    Line line;
    if (!Number(fields.f[0], kMaxTime, line.t))
        return Fail("bad time " + Quote(fields.f[0]));
    // Equal times are allowed: several events can share a millisecond and run in script order.
    if (line.t < lastTime_)
        return Fail("time goes backwards");
    if (line.t < stallEnd_)
        return Fail("time falls inside a stall");
    if (fields.count < 2)
        return Fail("missing command");
    const std::string_view cmd = fields.f[1];
    const std::string_view arg = fields.count > 2 ? fields.f[2] : std::string_view{};
    size_t args = 0;
    if (cmd == "key-down" || cmd == "key-up") {
        line.op = cmd == "key-down" ? Op::KeyDown : Op::KeyUp;
        args = 1;
        // The argument is read only when the field count is right. Otherwise the count checks
        // below report it as missing or extra, rather than as a bad value.
        if (fields.count == 3 && !Number(arg, 65535, line.arg))
            return Fail("bad key code " + Quote(arg));
    } else if (cmd == "click") {
        line.op = Op::Click;
        args = 1;
        if (fields.count == 3 && !FindItem(arg, line.item))
            return Fail("unknown name " + Quote(arg));
    } else if (cmd == "stall") {
        if (out_.recording)
            return Fail("no stall in a recording");
        line.op = Op::Stall;
        args = 1;
        if (fields.count == 3 && !Number(arg, kMaxTime, line.arg))
            return Fail("bad stall length " + Quote(arg));
    } else if (cmd == "dump") {
        line.op = Op::Dump;
    } else if (cmd == "end") {
        line.op = Op::End;
    } else if (cmd == "wake") {
        if (!out_.recording)
            return Fail("wake outside a recording");
        line.op = Op::Wake;
    } else if (cmd == "recording") {
        if (!first)
            return Fail("recording not on the first line");
        if (line.t != 0)
            return Fail("recording at a time other than 0");
    } else {
        return Fail("unknown command " + Quote(cmd));
    }
    if (fields.count < 2 + args)
        return Fail("missing argument");
    if (fields.count > 2 + args)
        return Fail("extra argument");
    // This line becomes a flag and must return here: its op is still the default Dump, so storing
    // it would add a dump to the script.
    if (cmd == "recording") {
        out_.recording = true;
        return Status::More;
    }
    lastTime_ = line.t;
    // A stall of 50 at time 100 makes 150 the earliest time for the next line. Both numbers are at
    // most kMaxTime, so the sum fits easily.
    if (line.op == Op::Stall)
        stallEnd_ = line.t + line.arg;
    out_.lines.push_back(line);
    if (line.op == Op::End) {
        done_ = true;
        return Status::Done;
    }
    return Status::More;
}

bool Parse(std::string_view text, Script& out, std::string& error, std::string* warning) {
    Parser parser(out);
    size_t pos = 0;
    // Text that ends in a newline leaves no empty last line, and running out of text without an
    // end line is still a success.
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        const bool cut = nl == std::string_view::npos;
        const std::string_view line = text.substr(pos, cut ? text.npos : nl - pos);
        pos = cut ? text.size() : nl + 1;
        const Parser::Status status =
            parser.Feed(line, cut ? Parser::Ending::Cut : Parser::Ending::Newline);
        if (status == Parser::Status::Malformed) {
            error = parser.Error();
            return false;
        }
        if (status == Parser::Status::Done)
            break;
    }
    if (warning)
        *warning = parser.Warning();
    return true;
}

// ---- Writing ----

std::string LineText(const Line& line) {
    std::string out = std::to_string(line.t);
    switch (line.op) {
    case Op::KeyDown:
        return out + " key-down " + std::to_string(line.arg);
    case Op::KeyUp:
        return out + " key-up " + std::to_string(line.arg);
    case Op::Click:
        return out + " click " + ItemName(line.item);
    case Op::Stall:
        return out + " stall " + std::to_string(line.arg);
    case Op::Dump:
        return out + " dump";
    case Op::End:
        return out + " end";
    case Op::Wake:
        return out + " wake";
    }
    return out;
}

// ---- Running ----

std::string QuitLine(int64_t t) {
    return "{\"t\":" + std::to_string(t) + ",\"quit\":-1}";
}

Outcome Step(Frame& frame, const Line& line, bool recording) {
    using enum Frame::Until;
    using enum Frame::Ticks;
    // A plain script runs the due ticks ahead of every line. In a recording only wake, key and
    // click lines do so; the others leave the ticks alone.
    if (!recording)
        frame.RunDue(line.t, Before, OnTime);
    else if (line.op == Op::Wake)
        frame.RunDue(line.t, Through, Merged);
    else if (line.op == Op::KeyDown || line.op == Op::KeyUp || line.op == Op::Click)
        frame.RunDue(line.t, Before, Merged);
    switch (line.op) {
    case Op::KeyDown:
        frame.KeyDown(line.t, static_cast<int>(line.arg), 0);
        break;
    case Op::KeyUp:
        frame.KeyUp(line.t, static_cast<int>(line.arg), 0);
        break;
    case Op::Click:
        frame.Click(line.t, line.item);
        if (frame.Ended())
            return Outcome::Quit;
        break;
    case Op::Stall:
        // Runs the ticks due during the stall, up to its end. The parser has already refused lines
        // that fall inside it.
        frame.RunDue(line.t + line.arg, Before, Merged);
        break;
    // The RunDue call above has done all the work of this line.
    case Op::Wake:
        break;
    case Op::Dump:
        return Outcome::Dump;
    case Op::End:
        return Outcome::End;
    }
    return Outcome::Ran;
}

namespace {

struct Checker {
    Frame* frame;
    std::optional<Break> broken;
};

void Observe(void* ctx, const Form1& f, int64_t now) {
    auto* c = static_cast<Checker*>(ctx);
    // Only the first break is kept, since later ones may just follow from it.
    if (c->broken)
        return;
    if (const char* name = BrokenInvariant(f)) {
        std::string event = c->frame->EventName();
        // A zero argument is left out as meaningless, except for keys, where the code is always
        // shown.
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
    // The observer is set before Start, so what the frame reports while starting is checked too.
    if (options.checkInvariants)
        frame.SetObserver(Observe, &checker);
    frame.Start(0);
    for (const Line& line : script.lines) {
        // Tested before the step as well, because starting the frame may already have broken an
        // invariant, or the last write may have failed.
        if (checker.broken || !out)
            break;
        const Outcome done = Step(frame, line, script.recording);
        // After a break the line's own output is dropped, so no dump of a broken state is written.
        if (checker.broken)
            break;
        if (done == Outcome::Dump)
            out << Dump(form, line.t) << '\n';
        else if (done == Outcome::Quit)
            out << QuitLine(line.t) << '\n';
        // The quit line is written first; an end line stops the run without output.
        if (done == Outcome::Quit || done == Outcome::End)
            break;
    }
    return checker.broken;
}

} // namespace mofuron::script
