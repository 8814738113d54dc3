// The headless simulator: event scripts in, state dumps out, on a virtual clock.
#pragma once

#include "model/form.h"
#include "model/tables.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mofuron {
class Frame;
}

namespace mofuron::script {

enum class Op : uint8_t { KeyDown, KeyUp, Click, Stall, Dump, End, Wake };

struct Line {
    int64_t t = 0;
    Op op = Op::Dump;
    int64_t arg = 0; // key code or stall length
    ItemId item = ItemId::モード選択;
};

// The lines of a script, held packed: an operation byte, the time as a
// difference from the line before, and the argument, both as variable-length
// numbers. A key line costs three bytes or so, whatever the script's length.
class Lines {
  public:
    class const_iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Line;
        using difference_type = std::ptrdiff_t;
        using pointer = const Line*;
        using reference = Line;

        const_iterator() = default;
        Line operator*() const { return line_; }
        const Line* operator->() const { return &line_; }
        const_iterator& operator++();
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.pos_ == b.pos_;
        }

      private:
        friend class Lines;
        const_iterator(const uint8_t* pos, const uint8_t* end, int64_t t);
        void Decode();
        const uint8_t* pos_ = nullptr;  // the line being read
        const uint8_t* next_ = nullptr; // the line after it
        const uint8_t* end_ = nullptr;
        Line line_;
    };

    void push_back(const Line& line);
    void clear();
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const Line& back() const { return last_; }
    const_iterator begin() const;
    const_iterator end() const;
    // Bytes held for the lines.
    size_t Bytes() const { return bytes_.capacity(); }

  private:
    std::vector<uint8_t> bytes_;
    size_t count_ = 0;
    Line last_;
};

struct Script {
    bool recording = false; // the script began with "0 recording"
    Lines lines;
};

// Reads a script one line at a time, checking each as it comes.
class Parser {
  public:
    enum class Status { More, Done, Malformed };
    // How a line ended: with its newline, or cut where the input ended.
    enum class Ending { Newline, Cut };

    explicit Parser(Script& out);
    // One line without its newline. Done after an end line: nothing after it
    // is to be read. Malformed with "line N: what is wrong" in Error(). A cut
    // last line of a recording is left out, with Warning() saying so: the game
    // was stopped while writing it. A cut line of a plain script counts as whole.
    Status Feed(std::string_view line, Ending ending = Ending::Newline);
    // A line too long to be held, by its first bytes: a comment is passed over,
    // anything else is malformed.
    Status FeedOverlong(std::string_view head, Ending ending = Ending::Newline);
    const std::string& Error() const { return error_; }
    // "line N: ..." when a line was left out, or empty.
    const std::string& Warning() const { return warning_; }
    size_t LineNumber() const { return number_; }

  private:
    Status Fail(const std::string& what);
    // Counts the line; true when it is a recording's cut last line, left out.
    bool Begin(std::string_view& line, Ending ending);

    Script& out_;
    std::string error_;
    std::string warning_;
    size_t number_ = 0;
    int64_t lastTime_ = 0;
    int64_t stallEnd_ = 0; // the next line may not come before this
    bool first_ = true;    // no line but comments and blanks yet
    bool done_ = false;
};

// Parses a whole script; on the first malformed line returns false with
// "line N: what is wrong" in error. Lines after end are not read. Text after
// the last newline is a cut last line (see Parser::Feed); warning, when given,
// receives the parser's warning.
bool Parse(std::string_view text, Script& out, std::string& error, std::string* warning = nullptr);

// A field of a malformed line as an error message shows it: quoted, at most its
// first 40 characters, control characters and invalid bytes as \xNN, and its
// length when cut.
std::string Quote(std::string_view field);

// One state dump as a line of JSON (no newline).
std::string Dump(const Form1& f, int64_t t);

// What a line did once it ran.
enum class Outcome { Ran, Dump, Quit, End };

// A line as a script writes it, without its newline: the one writer of the
// language, for recordings, network records and generated scripts alike.
std::string LineText(const Line& line);

// Runs one line on the frame: the ticks the clock rules run before it (in a
// recording only those the line calls for), then the line itself.
Outcome Step(Frame& frame, const Line& line, bool recording);

// An invariant that a handler broke, with when and after what.
struct Break {
    int64_t t = 0;
    std::string invariant;
    std::string event;
};

// Runs a parsed script from program start, writing dumps (and the quit line) to
// out; stops early when out fails. With checkInvariants, the run stops at the
// first broken invariant and returns it.
struct RunOptions {
    bool checkInvariants = false;
};
std::optional<Break> Run(const Script& script, std::ostream& out, const RunOptions& options = {});

// The quit line the simulator prints when the quit item ends the program.
std::string QuitLine(int64_t t);

} // namespace mofuron::script
