#include "net/session.h"

#include "game/wiring.h"
#include "model/tables.h"
#include "players/layouts.h"
#include "script/script.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace mofuron::net {

namespace {

using enum Frame::Until;
using enum Frame::Ticks;

constexpr int64_t kNever = INT64_MAX / 4;
// The joiner's clock runs at most this much fast or slow while it catches up
// with the host's: 20 microseconds a millisecond, 2 %.
constexpr int64_t kSlewUsPerMs = 20;
// Round trips kept for the clock estimate; the fastest of them is trusted.
constexpr size_t kSamples = 32;
// Hashes kept for comparison; and inputs the other side may have waiting.
constexpr size_t kHashesKept = 64;
constexpr size_t kMaxPending = 20000;

int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Whether a click would end the program: tried on a copy of the game, so that
// what ends it is the rules' business alone.
bool WouldQuit(const Form1& f, int64_t t, ItemId id) {
    if (id != ItemId::閉じる || !Clickable(f, id))
        return false;
    Form1 probe = f;
    Frame frame(probe, GameHandlers());
    frame.Rewind(t);
    frame.Click(t, id);
    return probe.Ended;
}

} // namespace

uint64_t Fnv1a(std::string_view bytes) {
    uint64_t h = 14695981039346656037ull;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

int SideKey(const Form1& f, Side side, int code) {
    // Which key of a layout it is (left, right, shot) among player 1's layouts.
    int role = -1;
    for (const KeyLayout& l : KeyLayouts) {
        if (l.side != Side::Bottom)
            continue;
        const int keys[] = {l.left, l.right, l.shot};
        for (int i = 0; i < 3; ++i) {
            if (keys[i] == code)
                role = i;
        }
    }
    if (role < 0)
        return 0;
    for (const KeyLayout& l : KeyLayouts) {
        if (l.side != side || f.*l.live != True)
            continue;
        const int keys[] = {l.left, l.right, l.shot};
        return keys[role];
    }
    return 0;
}

bool Session::Earlier(const Entry& a, const Entry& b) {
    if (a.in.t != b.in.t)
        return a.in.t < b.in.t;
    if (a.side != b.side)
        return a.side < b.side;
    return a.seq < b.seq;
}

Session::Session(Role role, Form1& shown, Frame& shownFrame, SessionOptions options, int64_t mono)
    : role_(role), options_(std::move(options)), shown_(shown), shownFrame_(shownFrame),
      agreedFrame_(agreed_, GameHandlers()) {
    localBase_ = mono;
    lastMono_ = mono;
    shown_ = Form1{};
    shownFrame_.Start(0);
}

// ---- Clocks ----

int64_t Session::Now(int64_t mono) {
    if (phase_ == Phase::Local)
        return std::max<int64_t>(0, mono - localBase_);
    const int64_t elapsed = mono - lastMono_;
    if (elapsed > 0) {
        const int64_t step = elapsed * kSlewUsPerMs;
        offsetUs_ += std::clamp(targetOffsetUs_ - offsetUs_, -step, step);
        lastMono_ = mono;
    }
    lastNow_ = std::max(lastNow_, FloorDiv(mono * 1000 + offsetUs_, 1000));
    return lastNow_;
}

int64_t Session::MonoOf(int64_t t) const {
    if (phase_ == Phase::Local)
        return t + localBase_;
    return FloorDiv(t * 1000 - offsetUs_ + 999, 1000);
}

double Session::ClockError() const {
    return static_cast<double>(targetOffsetUs_ - offsetUs_) / 1000.0;
}

// ---- Sending ----

void Session::Send(const Message& m, bool reliable) {
    std::vector<uint8_t> bytes = Encode(m);
    if (!bytes.empty())
        out_.push_back({std::move(bytes), reliable});
}

void Session::SendHeartbeat(int64_t mono, bool reliable) {
    const int64_t now = Now(mono);
    Heartbeat hb;
    hb.ack = received_;
    hb.firstSeq = peerAck_ + 1;
    const size_t n = std::min(unacked_.size(), kMaxInputs);
    hb.inputs.assign(unacked_.begin(), unacked_.begin() + static_cast<std::ptrdiff_t>(n));
    // None of the inputs still to come is earlier than now, or than the first
    // that did not fit; a side that has ended sends none at all.
    int64_t bound = localEnd_ ? std::max(now, *localEnd_) : now;
    if (n < unacked_.size())
        bound = unacked_[n].t;
    hb.bound = std::min(bound, kMaxTime);
    hb.hashSecond = latestSecond_;
    hb.hash = latestHash_;
    hb.ending = localEnd_.has_value();
    hb.endAt = localEnd_.value_or(0);
    Send(hb, reliable || hb.ending);
    lastSent_ = mono;
    urgent_ = false;
    ++stats_.heartbeatsSent;
}

std::vector<Packet> Session::TakeOutgoing() {
    return std::exchange(out_, {});
}

std::string Session::TakeRecord() {
    return std::exchange(record_, {});
}

std::vector<Session::Notice> Session::TakeNotices() {
    return std::exchange(notices_, {});
}

// ---- The session's life ----

void Session::Connected(int64_t mono) {
    if (role_ != Role::Joiner || phase_ != Phase::Local || helloSent_)
        return;
    helloSent_ = true;
    helloStamp_ = static_cast<uint32_t>(mono);
    lastHeard_ = mono;
    Send(Hello{kProtocolVersion, options_.gameVersion, helloStamp_}, true);
}

void Session::Start(int64_t mono, int64_t startAt) {
    // The session clock reads startAt now.
    phase_ = Phase::Running;
    offsetUs_ = (startAt - mono) * 1000;
    targetOffsetUs_ = offsetUs_;
    lastMono_ = mono;
    lastNow_ = startAt;
    lastHeard_ = mono;
    // Both games start afresh from the load event at 0.
    shown_ = Form1{};
    shownFrame_.Start(0);
    agreed_ = Form1{};
    agreedFrame_.Start(0);
    shownThrough_ = 0;
    agreedAt_ = 0;
    heldLocal_.clear();
    notices_.push_back({Notice::Kind::Started, {}});
    Step(mono);
}

void Session::Fail(int64_t mono, EndReason reason, const std::string& text) {
    if (phase_ == Phase::Running || phase_ == Phase::Ending)
        Finish(mono, reason, text, false);
}

void Session::Disconnected(int64_t mono) {
    if (phase_ == Phase::Local) {
        helloSent_ = false;
        return;
    }
    if (phase_ == Phase::Running || phase_ == Phase::Ending) {
        Step(mono);
        if (phase_ != Phase::Over)
            Finish(mono, peerEnd_ ? EndReason::OtherLeft : EndReason::Lost,
                   peerEnd_ ? "the other player left" : "connection lost", false);
    }
}

void Session::Leave(int64_t mono) {
    const int64_t now = Now(mono);
    if (phase_ != Phase::Running)
        return;
    phase_ = Phase::Ending;
    reason_ = EndReason::Left;
    localEnd_ = now;
    endStartedMono_ = mono;
    heldLocal_.clear();
    SendHeartbeat(mono);
    Step(mono);
}

void Session::Finish(int64_t mono, EndReason reason, std::string text, bool endLine) {
    const int64_t now = Now(mono);
    if (endLine) {
        const int64_t end = *FinalEnd();
        AdvanceAgreed(end);
        if (phase_ == Phase::Over)
            return; // the agreed state showed a desync on the way
        record_ += std::to_string(end) + " end\n";
        orderly_ = true;
        // The other side hears once more that we are done, with all we received.
        SendHeartbeat(mono);
    }
    phase_ = Phase::Over;
    reason_ = reason;
    endText_ = std::move(text);
    waiting_ = false;
    // The game stays on the last shared state, with every key let go, and goes
    // on as a local game on this side's clock.
    shown_ = agreed_;
    shownFrame_.Rewind(agreedAt_);
    for (auto& codes : held_) {
        for (int code : codes)
            shownFrame_.KeyUp(agreedAt_, code, 0);
        codes.clear();
    }
    heldLocal_.clear();
    pending_.clear();
    applied_ = 0;
    shownFrame_.RunDue(now, Through, Merged);
    notices_.push_back({Notice::Kind::Ended, endText_});
}

// ---- Receiving ----

void Session::Receive(int64_t mono, std::span<const uint8_t> bytes) {
    const Message m = Decode(bytes);
    if (const auto* bad = std::get_if<Malformed>(&m)) {
        if (phase_ == Phase::Local && role_ == Role::Host) {
            Send(Refuse{RefuseReason::BadMessage, std::string("bad message: ") + bad->why}, true);
            notices_.push_back({Notice::Kind::WeRefused, bad->why});
        } else if (phase_ == Phase::Local && helloSent_) {
            helloSent_ = false;
            notices_.push_back({Notice::Kind::PeerRefused,
                                std::string("the host sent a bad message (") + bad->why + ")"});
        } else {
            Fail(mono, EndReason::BadMessage,
                 std::string("the other side sent a bad message (") + bad->why + ")");
        }
        return;
    }
    if (phase_ != Phase::Local)
        lastHeard_ = mono;
    if (const auto* hello = std::get_if<Hello>(&m)) {
        if (role_ != Role::Host || phase_ != Phase::Local)
            return;
        if (hello->protocol != kProtocolVersion || hello->game != options_.gameVersion) {
            Send(Refuse{RefuseReason::Version, "the host plays version " + options_.gameVersion +
                                                   ", you play " + hello->game},
                 true);
            notices_.push_back(
                {Notice::Kind::WeRefused, "a player of version " + hello->game + " was refused"});
            return;
        }
        Send(Welcome{kProtocolVersion, options_.gameVersion, hello->stamp}, true);
        Start(mono, 0);
    } else if (const auto* welcome = std::get_if<Welcome>(&m)) {
        if (role_ != Role::Joiner || phase_ != Phase::Local || !helloSent_)
            return;
        if (welcome->protocol != kProtocolVersion || welcome->game != options_.gameVersion) {
            notices_.push_back(
                {Notice::Kind::PeerRefused,
                 "the host plays version " + welcome->game + ", this is " + options_.gameVersion});
            return;
        }
        // The host's clock started when it answered: half a round trip ago.
        const int64_t rtt = static_cast<uint32_t>(static_cast<uint32_t>(mono) - welcome->echo);
        rtt_ = rtt;
        Start(mono, rtt / 2);
    } else if (const auto* refuse = std::get_if<Refuse>(&m)) {
        if (phase_ == Phase::Local)
            notices_.push_back({Notice::Kind::PeerRefused, refuse->text});
        else
            Fail(mono, EndReason::BadMessage, "the other side refused: " + refuse->text);
    } else if (const auto* hb = std::get_if<Heartbeat>(&m)) {
        OnHeartbeat(mono, *hb);
    } else if (const auto* ping = std::get_if<Ping>(&m)) {
        if (phase_ == Phase::Running || phase_ == Phase::Ending)
            Send(Pong{ping->stamp, Now(mono)}, false);
    } else if (const auto* pong = std::get_if<Pong>(&m)) {
        OnPong(mono, *pong);
    }
}

void Session::OnPong(int64_t mono, const Pong& p) {
    if (phase_ != Phase::Running && phase_ != Phase::Ending)
        return;
    const int64_t rtt = static_cast<uint32_t>(static_cast<uint32_t>(mono) - p.echo);
    if (rtt > options_.silenceMs)
        return; // an answer to a ping of long ago, or nonsense
    rtt_ = rtt;
    if (role_ != Role::Joiner)
        return;
    // Where the host's clock stands now, seen from ours: its reading plus half
    // the round trip. The fastest round trip of the last few says it best.
    samples_.push_back({rtt, p.sessionTime * 1000 + rtt * 500 - mono * 1000});
    if (samples_.size() > kSamples)
        samples_.pop_front();
    const Sample best =
        *std::min_element(samples_.begin(), samples_.end(),
                          [](const Sample& a, const Sample& b) { return a.rtt < b.rtt; });
    targetOffsetUs_ = best.offsetUs;
}

void Session::OnHeartbeat(int64_t mono, const Heartbeat& hb) {
    if (phase_ == Phase::Over) {
        // The leaver still waits for our end: tell it again.
        if (hb.ending && orderly_)
            SendHeartbeat(mono);
        return;
    }
    if (phase_ == Phase::Local)
        return; // from before our welcome arrived: it comes again
    if (hb.ack >= nextSeq_)
        return Fail(mono, EndReason::BadMessage,
                    "the other side sent a bad message (acknowledges inputs never sent)");
    while (peerAck_ < hb.ack && !unacked_.empty()) {
        unacked_.pop_front();
        ++peerAck_;
    }
    if (hb.firstSeq > received_ + 1)
        return Fail(mono, EndReason::BadMessage,
                    "the other side sent a bad message (inputs missing)");
    const uint8_t side = mySide() ^ 1;
    bool rollback = false;
    for (size_t i = 0; i < hb.inputs.size(); ++i) {
        const uint32_t seq = hb.firstSeq + static_cast<uint32_t>(i);
        if (seq <= received_)
            continue; // a repeat
        const Input& in = hb.inputs[i];
        // Each new input keeps the promises made before it.
        if (in.t < remoteBound_ || in.t < lastRemoteT_)
            return Fail(mono, EndReason::BadMessage,
                        "the other side sent a bad message (an input before its promise)");
        if (pending_.size() >= kMaxPending)
            return Fail(mono, EndReason::BadMessage,
                        "the other side sent a bad message (too many inputs ahead)");
        received_ = seq;
        lastRemoteT_ = in.t;
        Insert({in, side, seq}, rollback);
    }
    if (hb.ending && !peerEnd_) {
        // The end comes no sooner than what the other side promised before.
        if (hb.endAt < remoteBound_)
            return Fail(mono, EndReason::BadMessage,
                        "the other side sent a bad message (an end before its promise)");
        peerEnd_ = hb.endAt;
    }
    remoteBound_ = std::max(remoteBound_, hb.bound);
    if (peerEnd_)
        remoteBound_ = std::max(remoteBound_, *peerEnd_);
    if (peerEnd_ && phase_ == Phase::Running) {
        // The other side leaves: we end no sooner than it, and send nothing more.
        phase_ = Phase::Ending;
        reason_ = EndReason::OtherLeft;
        localEnd_ = std::max(Now(mono), *peerEnd_);
        endStartedMono_ = mono;
        heldLocal_.clear();
        urgent_ = true;
    }
    if (rollback)
        Rollback();
    if (hb.hashSecond > 0 && !peerHashes_.contains(hb.hashSecond)) {
        peerHashes_[hb.hashSecond] = hb.hash;
        if (peerHashes_.size() > kHashesKept)
            peerHashes_.erase(peerHashes_.begin());
        CompareHash(hb.hashSecond);
        if (phase_ == Phase::Over)
            return;
    }
    Step(mono);
}

// ---- Inputs ----

void Session::Insert(const Entry& e, bool& rollback) {
    const auto it = std::upper_bound(pending_.begin(), pending_.end(), e, Earlier);
    const size_t at = static_cast<size_t>(it - pending_.begin());
    pending_.insert(it, e);
    // Before an input already shown, or after ticks already shown at its time:
    // the shown game must be recomputed.
    if (at < applied_ || e.in.t <= shownThrough_)
        rollback = true;
}

bool Session::Apply(Frame& frame, Form1& form, const Input& in) {
    frame.RunDue(in.t, Before, OnTime);
    switch (in.kind) {
    case InputKind::KeyDown:
        frame.KeyDown(in.t, in.code, 0);
        break;
    case InputKind::KeyUp:
        frame.KeyUp(in.t, in.code, 0);
        break;
    case InputKind::Click:
        // A quit that both sides' clicks together would bring about (both went
        // back to the title, the second click now quits) is dropped on both.
        if (WouldQuit(form, in.t, in.item))
            return false;
        frame.Click(in.t, in.item);
        break;
    }
    return true;
}

void Session::RunLocal(int64_t now, const std::optional<Input>& in) {
    // A local game: late ticks are merged, as the window's own driver does.
    if (in) {
        shownFrame_.RunDue(now, Before, Merged);
        Input at = *in;
        at.t = std::max(now, shownFrame_.Now());
        Apply(shownFrame_, shown_, at);
    } else {
        shownFrame_.RunDue(now, Through, Merged);
    }
}

void Session::LocalInput(int64_t mono, Input in) {
    const int64_t now = Now(mono);
    // After the ticks due now have run, an input comes a millisecond later.
    in.t = shownThrough_ >= now ? shownThrough_ + 1 : now;
    in.t = std::min(in.t, kMaxTime);
    unacked_.push_back(in);
    ++stats_.inputsSent;
    const Entry e{in, mySide(), nextSeq_++};
    bool rollback = false;
    Insert(e, rollback);
    urgent_ = true;
    if (rollback) {
        Rollback();
    } else if (in.t <= Limit()) {
        // Shown at once, with whatever came before it.
        while (applied_ < pending_.size() && !Earlier(e, pending_[applied_])) {
            Apply(shownFrame_, shown_, pending_[applied_].in);
            ++applied_;
        }
    }
    if (mono - lastSent_ >= options_.inputGapMs)
        SendHeartbeat(mono);
}

void Session::KeyDown(int64_t mono, int code) {
    if (phase_ == Phase::Local || phase_ == Phase::Over) {
        RunLocal(Now(mono), Input{0, InputKind::KeyDown, static_cast<uint16_t>(code)});
        return;
    }
    if (phase_ != Phase::Running)
        return;
    // A held key repeats the code of its press; a new key is translated on the
    // game as it is shown now.
    auto it = std::find_if(heldLocal_.begin(), heldLocal_.end(),
                           [code](const auto& h) { return h.first == code; });
    int sent;
    if (it != heldLocal_.end()) {
        sent = it->second;
    } else {
        sent = SideKey(shown_, role_ == Role::Host ? Side::Bottom : Side::Top, code);
        heldLocal_.emplace_back(code, sent);
    }
    if (sent != 0)
        LocalInput(mono, Input{0, InputKind::KeyDown, static_cast<uint16_t>(sent)});
}

void Session::KeyUp(int64_t mono, int code) {
    if (phase_ == Phase::Local || phase_ == Phase::Over) {
        RunLocal(Now(mono), Input{0, InputKind::KeyUp, static_cast<uint16_t>(code)});
        return;
    }
    if (phase_ != Phase::Running)
        return;
    auto it = std::find_if(heldLocal_.begin(), heldLocal_.end(),
                           [code](const auto& h) { return h.first == code; });
    if (it == heldLocal_.end())
        return;
    const int sent = it->second;
    heldLocal_.erase(it);
    // Another key of ours that plays the same side key still holds it.
    const bool stillHeld = std::any_of(heldLocal_.begin(), heldLocal_.end(),
                                       [sent](const auto& h) { return h.second == sent; });
    if (sent != 0 && !stillHeld)
        LocalInput(mono, Input{0, InputKind::KeyUp, static_cast<uint16_t>(sent)});
}

Session::ClickResult Session::Click(int64_t mono, ItemId id) {
    const int64_t now = Now(mono);
    if (phase_ == Phase::Ending)
        return ClickResult::Refused;
    if (WouldQuit(shown_, std::max(now, shownFrame_.Now()), id))
        return ClickResult::Quits;
    if (phase_ != Phase::Running) {
        if (!Clickable(shown_, id))
            return ClickResult::Refused;
        RunLocal(now, Input{0, InputKind::Click, 0, id});
        return ClickResult::Ran;
    }
    // Every click is sent; whether it is refused is decided in the agreed order.
    const bool clickable = Clickable(shown_, id);
    LocalInput(mono, Input{0, InputKind::Click, 0, id});
    return clickable ? ClickResult::Ran : ClickResult::Refused;
}

// ---- The shown game and the agreed state ----

int64_t Session::Limit() const {
    if (peerEnd_)
        return kNever; // nothing more will come
    return remoteBound_ + options_.runAheadMs;
}

std::optional<int64_t> Session::FinalEnd() const {
    if (!localEnd_ || !peerEnd_)
        return std::nullopt;
    return std::min(*localEnd_, *peerEnd_);
}

void Session::AdvanceShown(int64_t target) {
    while (applied_ < pending_.size() && pending_[applied_].in.t <= target) {
        Apply(shownFrame_, shown_, pending_[applied_].in);
        ++applied_;
    }
    if (target > shownThrough_) {
        shownFrame_.RunDue(target, Through, OnTime);
        shownThrough_ = target;
    }
}

void Session::Rollback() {
    // Up to where the shown game was, from the last state both sides agree on.
    int64_t upTo = shownThrough_;
    if (applied_ > 0)
        upTo = std::max(upTo, pending_[applied_ - 1].in.t);
    const int64_t oldThrough = shownThrough_;
    ++stats_.corrections;
    stats_.resimulatedMs += upTo - agreedAt_;
    shown_ = agreed_;
    shownFrame_.Rewind(agreedAt_);
    applied_ = 0;
    while (applied_ < pending_.size() && pending_[applied_].in.t <= upTo) {
        Apply(shownFrame_, shown_, pending_[applied_].in);
        ++applied_;
    }
    if (oldThrough >= agreedAt_)
        shownFrame_.RunDue(oldThrough, Through, OnTime);
}

void Session::HashUpTo(int64_t t) {
    while (nextHashSecond_ * 1000 <= t && phase_ != Phase::Over) {
        const int64_t T = nextHashSecond_ * 1000;
        agreedFrame_.RunDue(T, Before, OnTime);
        const auto second = static_cast<uint32_t>(nextHashSecond_++);
        latestSecond_ = second;
        latestHash_ = Fnv1a(script::Dump(agreed_, T));
        ownHashes_[second] = latestHash_;
        if (ownHashes_.size() > kHashesKept)
            ownHashes_.erase(ownHashes_.begin());
        CompareHash(second);
    }
}

void Session::CompareHash(uint32_t second) {
    const auto own = ownHashes_.find(second);
    const auto peer = peerHashes_.find(second);
    if (own == ownHashes_.end() || peer == peerHashes_.end())
        return;
    if (own->second != peer->second) {
        // The other side hears of our hash at once, and surely, to find it too.
        latestSecond_ = second;
        latestHash_ = own->second;
        SendHeartbeat(lastMono_, true);
        Finish(lastMono_, EndReason::Desync,
               "the two games went apart at " + std::to_string(second) + " s", false);
    }
}

void Session::AdvanceAgreed(int64_t to) {
    if (to <= agreedAt_)
        return;
    while (!pending_.empty() && pending_.front().in.t < to && phase_ != Phase::Over) {
        const Entry e = pending_.front();
        HashUpTo(e.in.t);
        if (phase_ == Phase::Over)
            return;
        pending_.erase(pending_.begin());
        if (applied_ > 0)
            --applied_;
        if (!Apply(agreedFrame_, agreed_, e.in))
            continue; // dropped, and not recorded
        if (e.in.kind != InputKind::Click) {
            std::vector<int>& held = held_[e.side];
            std::erase(held, e.in.code);
            if (e.in.kind == InputKind::KeyDown)
                held.push_back(e.in.code);
        }
        record_ += ScriptLine(e.in);
        record_ += '\n';
        if (options_.recordStates) {
            record_ += "# state ";
            record_ += script::Dump(agreed_, e.in.t);
            record_ += '\n';
        }
    }
    HashUpTo(to);
    if (phase_ == Phase::Over)
        return;
    agreedFrame_.RunDue(to, Before, OnTime);
    agreedAt_ = to;
}

void Session::Step(int64_t mono) {
    const int64_t now = Now(mono);
    if (phase_ == Phase::Local || phase_ == Phase::Over) {
        RunLocal(now, std::nullopt);
        return;
    }
    // The shown game runs to now, or waits at what was heard plus the run-ahead.
    const int64_t limit = Limit();
    const bool wait = now > limit;
    if (wait && !waiting_)
        ++stats_.waits;
    waiting_ = wait;
    AdvanceShown(std::min(now, limit));

    // Everything before the agreed time is known on both sides.
    int64_t agreed = std::min(localEnd_ ? kNever : now, remoteBound_);
    if (const auto end = FinalEnd())
        agreed = std::min(agreed, *end);
    else if (localEnd_)
        agreed = std::min(agreed, *localEnd_);
    AdvanceAgreed(agreed);
    if (phase_ == Phase::Over)
        return;

    if (const auto end = FinalEnd(); end && agreedAt_ >= *end) {
        Finish(mono, reason_,
               reason_ == EndReason::Left ? "you left the game" : "the other player left", true);
        return;
    }
    if (mono - lastHeard_ > options_.silenceMs) {
        Finish(mono, EndReason::Lost, "connection lost", false);
        return;
    }
    if (phase_ == Phase::Ending && mono - endStartedMono_ > options_.endWaitMs) {
        Finish(mono, EndReason::Lost, "connection lost while ending", false);
        return;
    }
    if (mono - lastSent_ >= options_.heartbeatMs ||
        (urgent_ && mono - lastSent_ >= options_.inputGapMs))
        SendHeartbeat(mono);
    if (mono - lastPing_ >= options_.pingMs) {
        Send(Ping{static_cast<uint32_t>(mono)}, false);
        lastPing_ = mono;
    }
}

void Session::Poll(int64_t mono) {
    if (phase_ == Phase::Local && helloSent_ && mono - lastHeard_ > options_.silenceMs) {
        helloSent_ = false;
        notices_.push_back({Notice::Kind::PeerRefused, "the host does not answer"});
    }
    Step(mono);
}

std::optional<int64_t> Session::NextWake(int64_t mono) const {
    std::optional<int64_t> wake;
    const auto atLatest = [&wake](int64_t at) { wake = wake ? std::min(*wake, at) : at; };
    const bool session = phase_ == Phase::Running || phase_ == Phase::Ending;
    // A tick past the run-ahead waits for a message, which wakes us anyway.
    if (const auto due = shownFrame_.NextDue(); due && (!session || *due <= Limit()))
        atLatest(MonoOf(*due));
    if (session) {
        atLatest(lastSent_ + (urgent_ ? options_.inputGapMs : options_.heartbeatMs));
        atLatest(lastPing_ + options_.pingMs);
        atLatest(lastHeard_ + options_.silenceMs + 1);
        if (phase_ == Phase::Ending)
            atLatest(endStartedMono_ + options_.endWaitMs + 1);
    } else if (phase_ == Phase::Local && helloSent_) {
        atLatest(lastHeard_ + options_.silenceMs + 1);
    }
    if (wake)
        wake = std::max(*wake, mono);
    return wake;
}

} // namespace mofuron::net
