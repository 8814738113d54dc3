#include "net/timeline.h"

#include "game/wiring.h"
#include "model/tables.h"
#include "net/state_hash.h"
#include "script/script.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace mofuron::net {

namespace {

using enum Frame::Until;
using enum Frame::Ticks;

// Hashes kept for comparison.
constexpr size_t kHashesKept = 64;

#ifdef MOFURON_CHECK_INVARIANTS
void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "network timeline broken: %s\n", what);
        std::abort();
    }
}
#else
void Require(bool, const char*) {}
#endif

} // namespace

bool WouldQuit(const Form1& f, int64_t t, ItemId id) {
    if (id != ItemId::閉じる || !Clickable(f, id))
        return false;
    Form1 probe = f;
    Frame frame(probe, GameHandlers());
    frame.Rewind(t);
    frame.Click(t, id);
    return probe.Ended;
}

namespace {

// What the player looks at, as far as it gives clicks their meaning.
int ScreenKind(const Form1& f) {
    return (f.閉じる.Caption == "ﾀｲﾄﾙに戻る" ? 1 : 0) | (f.説明終了.Visible == True ? 2 : 0);
}

} // namespace

bool Timeline::Earlier(const Entry& a, const Entry& b) {
    if (a.in.t != b.in.t)
        return a.in.t < b.in.t;
    if (a.side != b.side)
        return a.side < b.side;
    return a.seq < b.seq;
}

Timeline::Timeline(Form1& shown, Frame& shownFrame, bool recordStates)
    : shown_(shown), shownFrame_(shownFrame), agreedFrame_(agreed_, GameHandlers()),
      recordStates_(recordStates) {
    shown_ = Form1{};
    shownFrame_.Start(0);
}

void Timeline::Start() {
    shown_ = Form1{};
    shownFrame_.Start(0);
    agreed_ = Form1{};
    agreedFrame_.Start(0);
    shownThrough_ = 0;
    agreedAt_ = 0;
    shownScreen_ = 0;
    agreedScreen_ = 0;
}

void Timeline::RunLocal(int64_t now, const std::optional<Input>& in) {
    if (in) {
        shownFrame_.RunDue(now, Before, Merged);
        Input at = *in;
        at.t = std::max(now, shownFrame_.Now());
        // No session: every click is for the screen shown.
        at.screen = shownScreen_;
        Apply(shownFrame_, shown_, at, shownScreen_);
    } else {
        shownFrame_.RunDue(now, Through, Merged);
    }
}

bool Timeline::Apply(Frame& frame, Form1& form, const Input& in, uint16_t& screen) {
    frame.RunDue(in.t, Before, OnTime);
    switch (in.kind) {
    case InputKind::KeyDown:
        frame.KeyDown(in.t, in.code, 0);
        break;
    case InputKind::KeyUp:
        frame.KeyUp(in.t, in.code, 0);
        break;
    case InputKind::Click: {
        // A click counts only for the screen the player saw: when the other
        // side's click changed it first (both went back to the title), it is
        // dropped on both sides. A quit is never the other side's to make.
        if (in.screen != screen || WouldQuit(form, in.t, in.item))
            return false;
        const int before = ScreenKind(form);
        frame.Click(in.t, in.item);
        if (ScreenKind(form) != before)
            ++screen;
        break;
    }
    }
    return true;
}

bool Timeline::Insert(const Entry& e) {
    Require(e.in.t >= agreedAt_, "an input before the agreed state");
    const auto it = std::upper_bound(pending_.begin(), pending_.end(), e, Earlier);
    const size_t at = static_cast<size_t>(it - pending_.begin());
    pending_.insert(it, e);
    // Before an input already shown, or after ticks already shown at its time:
    // the shown game must be recomputed.
    return at < applied_ || e.in.t <= shownThrough_;
}

void Timeline::ShowUpTo(const Entry& e) {
    while (applied_ < pending_.size() && !Earlier(e, pending_[applied_])) {
        Apply(shownFrame_, shown_, pending_[applied_].in, shownScreen_);
        ++applied_;
    }
    CheckShown();
}

void Timeline::AdvanceShown(int64_t target) {
    while (applied_ < pending_.size() && pending_[applied_].in.t <= target) {
        Apply(shownFrame_, shown_, pending_[applied_].in, shownScreen_);
        ++applied_;
    }
    if (target > shownThrough_) {
        shownFrame_.RunDue(target, Through, OnTime);
        shownThrough_ = target;
    }
    CheckShown();
}

void Timeline::Rollback() {
    // Up to where the shown game was, from the last state both sides agree on.
    int64_t upTo = shownThrough_;
    if (applied_ > 0)
        upTo = std::max(upTo, pending_[applied_ - 1].in.t);
    const int64_t oldThrough = shownThrough_;
    ++stats_.corrections;
    stats_.resimulatedMs += upTo - agreedAt_;
    stats_.largestResimMs = std::max(stats_.largestResimMs, upTo - agreedAt_);
    shown_ = agreed_;
    shownScreen_ = agreedScreen_;
    shownFrame_.Rewind(agreedAt_);
    applied_ = 0;
    while (applied_ < pending_.size() && pending_[applied_].in.t <= upTo) {
        Apply(shownFrame_, shown_, pending_[applied_].in, shownScreen_);
        ++applied_;
    }
    if (oldThrough >= agreedAt_)
        shownFrame_.RunDue(oldThrough, Through, OnTime);
    CheckShown();
}

void Timeline::HashUpTo(int64_t t) {
    while (nextHashSecond_ * 1000 <= t && !desync_) {
        const int64_t T = nextHashSecond_ * 1000;
        agreedFrame_.RunDue(T, Before, OnTime);
        const auto second = static_cast<uint32_t>(nextHashSecond_++);
        latestSecond_ = second;
        latestHash_ = StateHash(agreed_, T);
        ownHashes_[second] = latestHash_;
        if (ownHashes_.size() > kHashesKept)
            ownHashes_.erase(ownHashes_.begin());
        CompareHash(second);
    }
}

void Timeline::PeerHash(uint32_t second, uint64_t hash) {
    if (second == 0 || peerHashes_.contains(second))
        return;
    peerHashes_[second] = hash;
    if (peerHashes_.size() > kHashesKept)
        peerHashes_.erase(peerHashes_.begin());
    CompareHash(second);
}

void Timeline::CompareHash(uint32_t second) {
    const auto own = ownHashes_.find(second);
    const auto peer = peerHashes_.find(second);
    if (own == ownHashes_.end() || peer == peerHashes_.end())
        return;
    if (own->second != peer->second) {
        // The other side hears of our hash, to find it too.
        latestSecond_ = second;
        latestHash_ = own->second;
        desync_ = second;
    }
}

void Timeline::AdvanceAgreed(int64_t to) {
    Require(to >= agreedAt_, "the agreed time ran back");
    if (to <= agreedAt_ || desync_)
        return;
    while (!pending_.empty() && pending_.front().in.t < to) {
        const Entry e = pending_.front();
        Require(e.in.t >= agreedAt_, "an input before the agreed state");
        HashUpTo(e.in.t);
        if (desync_)
            return;
        pending_.erase(pending_.begin());
        if (applied_ > 0)
            --applied_;
        if (!Apply(agreedFrame_, agreed_, e.in, agreedScreen_))
            continue; // dropped, and not recorded
        if (e.in.kind != InputKind::Click) {
            std::vector<int>& held = held_[e.side];
            std::erase(held, e.in.code);
            if (e.in.kind == InputKind::KeyDown)
                held.push_back(e.in.code);
        }
        record_ += ScriptLine(e.in);
        record_ += '\n';
        if (recordStates_) {
            record_ += "# state ";
            record_ += script::Dump(agreed_, e.in.t);
            record_ += '\n';
        }
    }
    HashUpTo(to);
    if (desync_)
        return;
    agreedFrame_.RunDue(to, Before, OnTime);
    agreedAt_ = to;
    CheckShown();
}

void Timeline::RecordEnd(int64_t end) {
    record_ += std::to_string(end) + " end\n";
}

void Timeline::Settle(int64_t now) {
    // The game stays on the last shared state, with every key let go, and goes
    // on as a local game on this side's clock.
    shown_ = agreed_;
    shownScreen_ = agreedScreen_;
    shownFrame_.Rewind(agreedAt_);
    for (auto& codes : held_) {
        for (int code : codes)
            shownFrame_.KeyUp(agreedAt_, code, 0);
        codes.clear();
    }
    pending_.clear();
    applied_ = 0;
    shownFrame_.RunDue(now, Through, Merged);
}

std::string Timeline::TakeRecord() {
    return std::exchange(record_, {});
}

void Timeline::CheckShown() const {
#ifdef MOFURON_CHECK_INVARIANTS
    // Only while the shown game is not behind the agreed state (an end agreed
    // past what was shown is settled at once).
    if (shownThrough_ < agreedAt_)
        return;
    Form1 probe = agreed_;
    uint16_t screen = agreedScreen_;
    Frame frame(probe, GameHandlers());
    frame.Rewind(agreedAt_);
    for (size_t i = 0; i < applied_; ++i)
        Apply(frame, probe, pending_[i].in, screen);
    frame.RunDue(shownThrough_, Through, OnTime);
    Require(screen == shownScreen_ && StateHash(probe, 0) == StateHash(shown_, 0),
            "the shown game is not the agreed state plus the pending inputs");
#endif
}

} // namespace mofuron::net
