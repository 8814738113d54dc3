/*
 * Takes a session's record line by line, queues what passes the checks, and plays it into its own
 * game up to an agreed time. Line fills the queue, Agreed raises the bound, and RunTo empties the
 * queue into the frame and the record. The first error ends both intake and play, so lines still
 * waiting then are never applied.
 */
#include "net/onlooker.h"

#include "game/wiring.h"

#include <algorithm>
#include <utility>

namespace mofuron::net {

Onlooker::Onlooker(Form1& form, Frame& frame) : form_(form), frame_(frame), parser_(parsed_) {
    form_ = Form1{};
    frame_.Start(0);
}

bool Onlooker::Line(std::string_view text) {
    if (stopped() || end_)
        return false;
    if (waiting_.size() >= kMaxWaitingLines) {
        error_ = "too many lines ahead of the game";
        return false;
    }
    // The parser checks the line as a script's (times never going back) and
    // holds it packed; it is taken out at once.
    const script::Parser::Status status = parser_.Feed(text);
    if (status == script::Parser::Status::Malformed) {
        error_ = parser_.Error();
        return false;
    }
    if (parsed_.lines.empty()) {
        error_ = "line " + std::to_string(parser_.LineNumber()) + ": no event";
        return false;
    }
    const script::Line line = parsed_.lines.back();
    parsed_.lines.clear();
    if (line.op != script::Op::KeyDown && line.op != script::Op::KeyUp &&
        line.op != script::Op::Click && line.op != script::Op::End) {
        error_ = "line " + std::to_string(parser_.LineNumber()) + ": not a session's event";
        return false;
    }
    // A line at exactly position_ still fits, because RunTo leaves ordinary lines at its target
    // time unapplied: with the game at 500, a key at 500 is taken and one at 499 stops the
    // onlooker.
    if (line.t < position_) {
        error_ = "line " + std::to_string(parser_.LineNumber()) + ": before the game shown";
        return false;
    }
    if (line.op == script::Op::End)
        end_ = line.t;
    waiting_.push_back({line, std::string(text)});
    return true;
}

void Onlooker::Agreed(int64_t ms) {
    agreed_ = std::max(agreed_, ms);
}

void Onlooker::RunTo(int64_t to) {
    if (stopped() || ended_)
        return;
    // Through the end line; otherwise no further than the agreed point.
    const int64_t limit = end_ ? std::max(*end_, agreed_) : agreed_;
    to = std::min(to, limit);
    // The exception lets in an end line that comes when the game already stands at its time, say
    // both at 900; otherwise ended_ would stay false.
    if (to <= position_ && !(end_ && to == *end_ && !waiting_.empty()))
        return;
    while (!waiting_.empty() &&
           (waiting_.front().line.t < to ||
            (waiting_.front().line.op == script::Op::End && waiting_.front().line.t <= to))) {
        const Waiting w = std::move(waiting_.front());
        waiting_.pop_front();
        record_ += w.text;
        record_ += '\n';
        if (script::Step(frame_, w.line, false) == script::Outcome::End) {
            ended_ = true;
            position_ = w.line.t;
            return;
        }
    }
    // Covers the stretch after the last applied line, or all of it when no line was due.
    frame_.RunDue(to, Frame::Until::Before, Frame::Ticks::OnTime);
    position_ = std::max(position_, to);
}

std::string Onlooker::TakeRecord() {
    return std::exchange(record_, {});
}

} // namespace mofuron::net
