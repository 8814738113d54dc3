// An onlooker's game: a session's agreed record lines as the lobby passes them
// on, applied to a game of its own exactly as the players' agreed state took
// them (the script language's own step, which is the timeline's), and run no
// further than the players have agreed, so that it never has to go back.
//
// Plain C++ like the session: handed lines and times; the caller decides how
// far behind the players to follow.
#pragma once

#include "frame/frame.h"
#include "model/form.h"
#include "script/script.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace mofuron::net {

// Lines received and not yet applied, at most; beyond, the onlooker stops (the
// lobby sends no more than the players agreed, and it follows them closely).
inline constexpr size_t kMaxWaitingLines = 100000;

class Onlooker {
  public:
    // The game starts afresh from the load event at 0, as a session's does.
    Onlooker(Form1& form, Frame& frame);

    // One agreed line (without its "\n"). False, and the onlooker stops, when
    // it is no line of a session's record (error() says why) or too many wait.
    bool Line(std::string_view text);
    // The players agree on everything before ms.
    void Agreed(int64_t ms);
    // Applies every line before to and runs the game's ticks before it; to is
    // held at the agreed point (and at the end line). Never runs back.
    void RunTo(int64_t to);
    // Everything received: through the agreed point, or through the end line.
    void RunToAgreed() { RunTo(agreed_); }

    int64_t agreed() const { return agreed_; }
    // How far the game has run: every tick and line before it is in.
    int64_t position() const { return position_; }
    // The end line has been applied: the session is over.
    bool ended() const { return ended_; }
    bool stopped() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // The lines applied since the last call, each with its "\n": the players'
    // record up to position().
    std::string TakeRecord();

  private:
    struct Waiting {
        script::Line line;
        std::string text;
    };

    Form1& form_;
    Frame& frame_;
    script::Script parsed_; // the parser's output, one line at a time
    script::Parser parser_;
    std::deque<Waiting> waiting_;
    std::optional<int64_t> end_; // the end line's time, once received
    int64_t agreed_ = 0;
    int64_t position_ = 0;
    bool ended_ = false;
    std::string error_;
    std::string record_;
};

} // namespace mofuron::net
