#include "net/session.h"

#include "model/tables.h"
#include "players/layouts.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace mofuron::net {

namespace {

constexpr int64_t kNever = INT64_MAX / 4;
// Inputs the other side may have waiting.
constexpr size_t kMaxPending = 20000;

} // namespace

int SideKey(const Form1& f, Side side, int code) {
    // The layouts of a two-player match, for a side that plays no keys now.
    static const Form1 duel = [] {
        Form1 d;
        d.Key_1P_Pad = True;
        d.Key_2P = True;
        return d;
    }();
    // Which key of a layout it is (left, right, shot) among player 1's layouts.
    for (const KeyLayout& l : KeyLayouts) {
        if (l.side != Side::Bottom)
            continue;
        for (const KeyRole role : {KeyRole::Left, KeyRole::Right, KeyRole::Shot}) {
            if (KeyOf(l, role) == code) {
                const int live = LiveKey(f, side, role);
                return live != 0 ? live : LiveKey(duel, side, role);
            }
        }
    }
    return 0;
}

bool KeyOfSide(Side side, int code) {
    return std::any_of(std::begin(KeyLayouts), std::end(KeyLayouts), [&](const KeyLayout& l) {
        return l.side == side && (l.left == code || l.right == code || l.shot == code);
    });
}

Session::Session(Role role, Form1& shown, Frame& shownFrame, SessionOptions options, int64_t mono)
    : role_(role), options_(std::move(options)), clock_(mono),
      timeline_(shown, shownFrame, options_.recordStates) {}

Session::Stats Session::stats() const {
    Stats s = stats_;
    static_cast<Timeline::Stats&>(s) = timeline_.stats();
    return s;
}

// ---- Sending ----

void Session::Send(const Message& m, bool reliable) {
    std::vector<uint8_t> bytes = Encode(m);
    if (!bytes.empty())
        out_.push_back({std::move(bytes), reliable, std::holds_alternative<Pong>(m)});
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
    hb.hashSecond = timeline_.latestSecond();
    hb.hash = timeline_.latestHash();
    hb.lead =
        static_cast<int16_t>(std::clamp<int64_t>(leadUs_.value_or(0) / 1000, INT16_MIN, INT16_MAX));
    hb.ending = localEnd_.has_value();
    hb.endAt = localEnd_.value_or(0);
    Send(hb, reliable || hb.ending);
    if (ping_) {
        Send(Pong{ping_->first + static_cast<uint32_t>(mono - ping_->second), Now(mono)}, false);
        ping_.reset();
    }
    lastSent_ = mono;
    urgent_ = false;
    ++stats_.heartbeatsSent;
}

std::vector<Packet> Session::TakeOutgoing() {
    return std::exchange(out_, {});
}

std::string Session::TakeRecord() {
    return timeline_.TakeRecord();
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
    clock_.Start(mono, startAt);
    lastHeard_ = mono;
    timeline_.Start();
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

bool Session::EndOnDesync() {
    const auto second = timeline_.desync();
    if (!second || phase_ == Phase::Over)
        return false;
    // The other side hears of our hash at once, and surely, to find it too.
    const int64_t mono = clock_.lastMono();
    SendHeartbeat(mono, true);
    Finish(mono, EndReason::Desync, "the two games went apart at " + std::to_string(*second) + " s",
           false);
    return true;
}

void Session::Finish(int64_t mono, EndReason reason, std::string text, bool endLine) {
    const int64_t now = Now(mono);
    if (endLine) {
        const int64_t end = *FinalEnd();
        AdvanceAgreed(end);
        if (phase_ == Phase::Over)
            return; // the agreed state showed a desync on the way
        timeline_.RecordEnd(end);
        orderly_ = true;
        // The other side hears once more that we are done, with all we received.
        SendHeartbeat(mono);
    }
    phase_ = Phase::Over;
    reason_ = reason;
    endText_ = std::move(text);
    waiting_ = false;
    notAnswering_ = false;
    heldLocal_.clear();
    timeline_.Settle(now);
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
    if (const auto* hello = std::get_if<Hello>(&m)) {
        if (role_ != Role::Host || phase_ != Phase::Local)
            return;
        if (hello->protocol != kProtocolVersion) {
            Send(Refuse{RefuseReason::Protocol, std::to_string(kProtocolVersion)}, true);
            notices_.push_back({Notice::Kind::WeRefused, "a player of network protocol " +
                                                             std::to_string(hello->protocol) +
                                                             " was refused"});
            return;
        }
        if (hello->game != options_.gameVersion) {
            Send(Refuse{RefuseReason::Version, options_.gameVersion}, true);
            notices_.push_back(
                {Notice::Kind::WeRefused, "a player of version " + hello->game + " was refused"});
            return;
        }
        Send(Welcome{kProtocolVersion, options_.gameVersion, hello->stamp}, true);
        Start(mono, 0);
    } else if (const auto* welcome = std::get_if<Welcome>(&m)) {
        OnWelcome(mono, *welcome);
    } else if (const auto* refuse = std::get_if<Refuse>(&m)) {
        // The other side's words are never shown: only what its reason names.
        if (phase_ == Phase::Local && helloSent_) {
            helloSent_ = false;
            notices_.push_back({Notice::Kind::PeerRefused, RefusalText(*refuse)});
        } else if (phase_ == Phase::Running || phase_ == Phase::Ending) {
            Fail(mono, EndReason::BadMessage, "the other side refused: " + RefusalText(*refuse));
        }
    } else if (const auto* hb = std::get_if<Heartbeat>(&m)) {
        OnHeartbeat(mono, *hb);
    } else if (const auto* ping = std::get_if<Ping>(&m)) {
        if (phase_ == Phase::Running || phase_ == Phase::Ending)
            ping_ = {ping->stamp, mono};
    } else if (const auto* pong = std::get_if<Pong>(&m)) {
        OnPong(mono, *pong);
    }
}

std::string Session::RefusalText(const Refuse& r) const {
    switch (r.reason) {
    case RefuseReason::Version:
        return "the host plays version " + VersionText(r.text) + ", you play " +
               options_.gameVersion;
    case RefuseReason::Protocol:
        return "the host speaks network protocol " + VersionText(r.text) + ", you speak " +
               std::to_string(kProtocolVersion);
    case RefuseReason::Busy:
        return "the host is playing with someone else";
    case RefuseReason::Declined:
        return "the host is playing a match and said no";
    case RefuseReason::BadMessage:
        break;
    }
    return "the host could not read our message";
}

void Session::OnWelcome(int64_t mono, const Welcome& w) {
    if (role_ != Role::Joiner || phase_ != Phase::Local || !helloSent_)
        return;
    if (w.protocol != kProtocolVersion || w.game != options_.gameVersion) {
        helloSent_ = false;
        notices_.push_back(
            {Notice::Kind::PeerRefused,
             w.protocol != kProtocolVersion
                 ? "the host speaks network protocol " + std::to_string(w.protocol) +
                       ", you speak " + std::to_string(kProtocolVersion)
                 : "the host plays version " + w.game + ", you play " + options_.gameVersion});
        return;
    }
    // The host's clock started when it answered: half a round trip ago. A round
    // trip past belief starts ours at 0, behind the host's: the pings put it right.
    const int64_t rtt = static_cast<uint32_t>(static_cast<uint32_t>(mono) - w.echo);
    if (rtt > kMaxRoundTripMs)
        return Start(mono, 0);
    rtt_ = rtt;
    clock_.RoundTrip(rtt);
    Start(mono, rtt / 2);
}

void Session::OnPong(int64_t mono, const Pong& p) {
    if (phase_ != Phase::Running && phase_ != Phase::Ending)
        return;
    const int64_t rtt = static_cast<uint32_t>(static_cast<uint32_t>(mono) - p.echo);
    if (rtt > kMaxRoundTripMs || std::abs(p.sessionTime - Now(mono)) > kMaxAheadMs)
        return; // an answer to a ping of long ago, or nonsense
    rtt_ = rtt;
    clock_.RoundTrip(rtt);
    if (role_ == Role::Joiner)
        clock_.Sample(mono, rtt, p.sessionTime);
}

const char* Session::Check(int64_t now, const Heartbeat& hb) const {
    if (hb.ack >= nextSeq_)
        return "acknowledges inputs never sent";
    if (hb.firstSeq > received_ + 1)
        return "inputs missing";
    if (hb.bound > now + kMaxAheadMs)
        return "a promise too far ahead";
    if (hb.ending && !peerEnd_) {
        // The end comes no sooner than what the other side promised before, and
        // not long after now.
        if (hb.endAt < remoteBound_)
            return "an end before its promise";
        if (hb.endAt > now + kMaxAheadMs)
            return "an end too far ahead";
    }
    const Side side = role_ == Role::Host ? Side::Top : Side::Bottom;
    // The new inputs' times: with those of the last second, at most
    // kMaxInputsPerSecond in any second.
    std::deque<int64_t> recent = recentRemote_;
    int64_t last = lastRemoteT_;
    for (size_t i = 0; i < hb.inputs.size(); ++i) {
        if (hb.firstSeq + i <= received_)
            continue; // a repeat
        const Input& in = hb.inputs[i];
        // Each new input keeps the promises made before it.
        if (in.t < remoteBound_ || in.t < last)
            return "an input before its promise";
        if (in.t > now + kMaxAheadMs)
            return "an input too far ahead";
        if (in.kind != InputKind::Click && !KeyOfSide(side, in.code))
            return "a key that is not its own";
        while (!recent.empty() && recent.front() <= in.t - 1000)
            recent.pop_front();
        if (recent.size() >= kMaxInputsPerSecond)
            return "too many inputs";
        recent.push_back(in.t);
        last = in.t;
    }
    return nullptr;
}

void Session::OnHeartbeat(int64_t mono, const Heartbeat& hb) {
    if (phase_ == Phase::Over) {
        // The leaver still waits for our end, and for the rest of our inputs
        // before it: tell it again, with what it now has, once a heartbeat at
        // most (two sides that are both over would otherwise answer each other's
        // answers as fast as they arrive).
        if (hb.ending && orderly_) {
            while (peerAck_ < hb.ack && peerAck_ + 1 < nextSeq_ && !unacked_.empty()) {
                unacked_.pop_front();
                ++peerAck_;
            }
            if (mono - lastSent_ >= options_.heartbeatMs)
                SendHeartbeat(mono);
        }
        return;
    }
    if (phase_ == Phase::Local)
        return; // from before our welcome arrived: it comes again
    if (const char* why = Check(Now(mono), hb))
        return Fail(mono, EndReason::BadMessage,
                    std::string("the other side sent a bad message (") + why + ")");
    while (peerAck_ < hb.ack && !unacked_.empty()) {
        unacked_.pop_front();
        ++peerAck_;
    }
    const uint8_t side = mySide() ^ 1;
    bool rollback = false;
    for (size_t i = 0; i < hb.inputs.size(); ++i) {
        const uint32_t seq = hb.firstSeq + static_cast<uint32_t>(i);
        if (seq <= received_)
            continue; // a repeat
        const Input& in = hb.inputs[i];
        if (timeline_.pending() >= kMaxPending)
            return Fail(mono, EndReason::BadMessage,
                        "the other side sent a bad message (too many inputs ahead)");
        received_ = seq;
        lastRemoteT_ = in.t;
        while (!recentRemote_.empty() && recentRemote_.front() <= in.t - 1000)
            recentRemote_.pop_front();
        recentRemote_.push_back(in.t);
        if (timeline_.Insert({in, side, seq}))
            rollback = true;
    }
    if (hb.ending && !peerEnd_)
        peerEnd_ = hb.endAt;
    Balance(mono, hb);
    // The other side is alive while its promise moves; an end is no promise
    // about the inputs before it still on their way.
    if (hb.bound > remoteBound_) {
        remoteBound_ = hb.bound;
        lastHeard_ = mono;
    }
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
        timeline_.Rollback();
    timeline_.PeerHash(hb.hashSecond, hb.hash);
    if (EndOnDesync())
        return;
    Step(mono);
}

void Session::Balance(int64_t mono, const Heartbeat& hb) {
    // Our lead: how old the other side's promise is when it arrives (a one-way
    // trip, and how far our clock is ahead of its). Each side tells its own;
    // the joiner moves its clock by an eighth of half their difference each
    // time, so that over a second or two neither runs further ahead than the
    // other and waits less for it.
    const int64_t sampleUs = (Now(mono) - hb.bound) * 1000;
    leadUs_ = leadUs_ ? *leadUs_ + (sampleUs - *leadUs_) / 8 : sampleUs;
    if (role_ == Role::Joiner)
        clock_.Balance(clock_.balance() + (hb.lead * 1000 - *leadUs_) / 16);
}

// ---- Inputs ----

void Session::LocalInput(int64_t mono, Input in) {
    const int64_t now = Now(mono);
    // After the ticks due now have run, an input comes a millisecond later.
    const int64_t shownThrough = timeline_.shownThrough();
    in.t = std::max(shownThrough >= now ? shownThrough + 1 : now, lastLocalT_);
    // A storm past what the other side accepts comes a little later instead.
    while (!recentLocal_.empty() && recentLocal_.front() <= in.t - 1000)
        recentLocal_.pop_front();
    if (recentLocal_.size() >= kMaxInputsPerSecond) {
        in.t = recentLocal_.front() + 1000;
        recentLocal_.pop_front();
    }
    in.t = std::min(in.t, kMaxTime);
    recentLocal_.push_back(in.t);
    lastLocalT_ = in.t;
    unacked_.push_back(in);
    ++stats_.inputsSent;
    const Entry e{in, mySide(), nextSeq_++};
    if (timeline_.Insert(e)) {
        timeline_.Rollback();
    } else if (in.t <= std::min(now + 1, Limit())) {
        // Shown at once, with whatever came before it.
        timeline_.ShowUpTo(e);
    }
    urgent_ = true;
    if (mono - lastSent_ >= options_.inputGapMs)
        SendHeartbeat(mono);
}

void Session::KeyDown(int64_t mono, int code) {
    if (phase_ == Phase::Local || phase_ == Phase::Over) {
        timeline_.RunLocal(Now(mono), Input{0, InputKind::KeyDown, static_cast<uint16_t>(code)});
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
        sent = SideKey(timeline_.shown(), role_ == Role::Host ? Side::Bottom : Side::Top, code);
        heldLocal_.emplace_back(code, sent);
    }
    if (sent != 0)
        LocalInput(mono, Input{0, InputKind::KeyDown, static_cast<uint16_t>(sent)});
}

void Session::KeyUp(int64_t mono, int code) {
    if (phase_ == Phase::Local || phase_ == Phase::Over) {
        timeline_.RunLocal(Now(mono), Input{0, InputKind::KeyUp, static_cast<uint16_t>(code)});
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

Session::ClickResult Session::Click(int64_t mono, ItemId id, std::optional<uint16_t> seen) {
    const int64_t now = Now(mono);
    if (phase_ == Phase::Ending)
        return ClickResult::Refused;
    // Made on a screen the other side's input has since replaced: it means
    // nothing here (on the title that replaced a match it would quit).
    if (phase_ == Phase::Running && seen && *seen != timeline_.screen())
        return ClickResult::Refused;
    const Form1& shown = timeline_.shown();
    if (WouldQuit(shown, std::max(now, timeline_.shownFrame().Now()), id))
        return ClickResult::Quits;
    if (phase_ != Phase::Running) {
        if (!Clickable(shown, id))
            return ClickResult::Refused;
        timeline_.RunLocal(now, Input{0, InputKind::Click, 0, id});
        return ClickResult::Ran;
    }
    // Every click is sent; whether it is refused is decided in the agreed order.
    const bool clickable = Clickable(shown, id);
    LocalInput(mono, Input{0, InputKind::Click, 0, id, timeline_.screen()});
    return clickable ? ClickResult::Ran : ClickResult::Refused;
}

// ---- The shown game and the agreed state ----

int64_t Session::Limit() const {
    if (peerEnd_ && remoteBound_ >= *peerEnd_)
        return kNever; // nothing more will come
    int64_t runAhead = options_.runAheadMs;
    if (const int64_t rtt = clock_.RecentRoundTrip(); rtt >= 0)
        runAhead = std::clamp(rtt / 2 + 3 * options_.heartbeatMs, options_.runAheadMs,
                              std::max(options_.runAheadMs, options_.maxRunAheadMs));
    return remoteBound_ + runAhead;
}

bool Session::Delivered(int64_t end) const {
    return unacked_.empty() || unacked_.front().t >= end;
}

std::optional<int64_t> Session::FinalEnd() const {
    if (!localEnd_ || !peerEnd_)
        return std::nullopt;
    return std::min(*localEnd_, *peerEnd_);
}

void Session::AdvanceAgreed(int64_t to) {
    timeline_.AdvanceAgreed(to);
    EndOnDesync();
}

void Session::Step(int64_t mono) {
    const int64_t now = Now(mono);
    if (phase_ == Phase::Local || phase_ == Phase::Over) {
        timeline_.RunLocal(now, std::nullopt);
        return;
    }
    // The shown game runs to now, or waits at what was heard plus the run-ahead.
    const int64_t limit = Limit();
    const bool wait = now > limit;
    if (wait && !waiting_)
        ++stats_.waits;
    waiting_ = wait;
    timeline_.AdvanceShown(std::min(now, limit));

    // Everything before the agreed time is known on both sides.
    int64_t agreed = std::min(localEnd_ ? kNever : now, remoteBound_);
    if (const auto end = FinalEnd())
        agreed = std::min(agreed, *end);
    else if (localEnd_)
        agreed = std::min(agreed, *localEnd_);
    AdvanceAgreed(agreed);
    if (phase_ == Phase::Over)
        return;

    // The end is agreed once both sides have every input before it.
    if (const auto end = FinalEnd(); end && timeline_.agreedAt() >= *end && Delivered(*end)) {
        Finish(mono, reason_,
               reason_ == EndReason::Left ? "you left the game" : "the other player left", true);
        return;
    }
    notAnswering_ = mono - lastHeard_ > kQuietMs;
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
    if (const auto due = timeline_.shownFrame().NextDue(); due && (!session || *due <= Limit()))
        atLatest(MonoOf(*due));
    if (session) {
        atLatest(lastSent_ + (urgent_ ? options_.inputGapMs : options_.heartbeatMs));
        atLatest(lastPing_ + options_.pingMs);
        atLatest(lastHeard_ + options_.silenceMs + 1);
        if (!notAnswering_)
            atLatest(lastHeard_ + kQuietMs + 1);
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
