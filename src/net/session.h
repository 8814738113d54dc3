// One side of a network session: two games that play one game together.
//
// Both sides run the same rules on the same inputs in the same order, so the
// session is just an event script that both write together. Each input is
// stamped with the session clock where it happens and applied at that time on
// both sides; at equal times the host's inputs go first. Local inputs show at
// once; the other side's inputs that have not arrived are taken as absent, and
// when one arrives for a time already shown, the shown game is recomputed from
// the last state both sides agree on.
//
// Words used throughout, with their common names in rollback games:
// - a promise: a side's word that none of its inputs still to come is earlier
//   than a time (its bound); inputs it sent are acknowledged once received.
// - agreed (confirmed): before the agreed time both sides' inputs are known,
//   so the agreed state is the same on both; only it is recorded and hashed.
// - shown (predicted): the game the window shows, the agreed state plus the
//   pending inputs known so far, run up to now or a little past the promise.
//
// The session is told what time it is (its side's monotonic clock, in ms) and
// what arrived, and hands back what to send; it reads no clock, opens no socket
// and draws no lots, so a test can run two of them on one virtual clock. Its
// parts: the clock (net/clock.h), the timeline of inputs, agreed state and
// hashes (net/timeline.h), and here the protocol: handshake, heartbeats and
// their promises, the end, refusals and the limits on what the other side sends.
#pragma once

#include "frame/frame.h"
#include "model/form.h"
#include "model/sides.h"
#include "net/clock.h"
#include "net/codec.h"
#include "net/timeline.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mofuron::net {

// The host plays player 1 (the bottom side) and its inputs go first at equal
// times; the joiner plays player 2.
enum class Role : uint8_t { Host, Joiner };

// Limits on what the other side sends, checked before any of it is used; a
// message that breaks one ends the session naming it.
// - Its promise, its inputs and its end lie at most this far past our clock (an
//   honest side's clock is within a round trip and the leads of ours), so that
//   nothing it says makes us run unbounded game time at once.
inline constexpr int64_t kMaxAheadMs = 5000;
// - At most this many inputs in any second of session time: a player storming
//   three keys with a held one repeating makes a few a frame at most (one
//   heartbeat carries kMaxInputs). Our own inputs keep to it too.
inline constexpr size_t kMaxInputsPerSecond = 240;
// - Only its own keys: the codes of its side's layouts (players/layouts.h).
// A round trip longer than this, from the handshake or a ping, is not believed:
// the joiner's clock never starts further ahead than half of it.
inline constexpr int64_t kMaxRoundTripMs = 2000;
// The other side's promise standing still this long: "not answering" (it is
// lost after SessionOptions::silenceMs).
inline constexpr int64_t kQuietMs = 2000;

struct SessionOptions {
    std::string gameVersion;   // refused when the other side's differs
    bool recordStates = false; // follow each record line with "# state <dump>"
    // How far the shown game runs past what was heard: half the longest recent
    // round trip and three heartbeats (one lost, one late), but at least runAheadMs and at most
    // maxRunAheadMs, which bounds the game time a correction re-runs.
    int64_t runAheadMs = 250;
    int64_t maxRunAheadMs = 350;
    int64_t silenceMs = 10000; // without its promise moving for this long: connection lost
    int64_t heartbeatMs = 50;
    int64_t inputGapMs = 16; // a heartbeat carrying a new input follows the last this soon
    int64_t pingMs = 250;
    int64_t endWaitMs = 3000; // the leaver waits this long for the other side's end
};

struct Packet {
    std::vector<uint8_t> bytes;
    bool reliable = false; // the handshake, refusals and the end; the rest repeats itself
    bool rider = false;    // a pong: goes with whatever goes next, never alone
};

class Session {
  public:
    enum class Phase : uint8_t {
        Local,   // no session (yet): a local game, the host waiting, the joiner knocking
        Running, // both sides play one game
        Ending,  // a side has announced the end; the lines before it are being settled
        Over,    // the session has ended: a local game again
    };
    enum class EndReason : uint8_t { None, Left, OtherLeft, Lost, Desync, BadMessage };

    // What the window needs to hear about, once each.
    struct Notice {
        enum class Kind : uint8_t {
            Started,     // the session began: a fresh game from the load event
            WeRefused,   // a joiner was refused: drop its connection
            PeerRefused, // the host refused us
            Ended,       // the session ended (reason(), endText())
        };
        Kind kind;
        std::string text;
    };

    struct Stats : Timeline::Stats {
        int64_t waits = 0;          // times the shown game stopped for the other side
        int64_t inputsSent = 0;     // own inputs
        int64_t heartbeatsSent = 0; // messages carrying inputs
    };

    // shown and shownFrame are the game the window shows (the frame runs over the
    // form). The session starts a local game on them at once, at mono.
    Session(Role role, Form1& shown, Frame& shownFrame, SessionOptions options, int64_t mono);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The transport reached the other side: the joiner says hello.
    void Connected(int64_t mono);
    // The transport lost the other side (it disconnected or timed out).
    void Disconnected(int64_t mono);
    // One message from the other side.
    void Receive(int64_t mono, std::span<const uint8_t> bytes);
    // Runs whatever is due by mono: the shown game, the agreed state, heartbeats,
    // pings, time-outs. Call it at NextWake() at the latest.
    void Poll(int64_t mono);
    // The monotonic time by which Poll must run next; none while only a message,
    // a key or a click can change anything.
    std::optional<int64_t> NextWake(int64_t mono) const;

    // The local player's inputs, as a player 1 alone would press them (the
    // arrows and Space, or the keypad). In a session they press this side's
    // keys of the current mode; other game keys are not sent.
    void KeyDown(int64_t mono, int code);
    void KeyUp(int64_t mono, int code);
    enum class ClickResult : uint8_t { Ran, Refused, Quits };
    // Quits: the click would end the program (the quit item on the title):
    // nothing ran; the caller leaves the session, or quits a local game.
    // seen: the screen() the player saw when clicking (by default the one shown
    // now); a click for a screen that is gone is refused, and one whose screen
    // is gone by the time it applies in the agreed order is dropped on both
    // sides and not recorded.
    ClickResult Click(int64_t mono, ItemId id, std::optional<uint16_t> seen = std::nullopt);
    // The number of the screen shown in a session (see Timeline::screen()).
    uint16_t screen() const { return timeline_.screen(); }
    // The local player leaves: the end is announced, the lines before it
    // settled, and the session is Over (or lost after endWaitMs).
    void Leave(int64_t mono);

    std::vector<Packet> TakeOutgoing();
    // The record's new whole lines since the last call.
    std::string TakeRecord();
    std::vector<Notice> TakeNotices();

    Phase phase() const { return phase_; }
    Role role() const { return role_; }
    EndReason reason() const { return reason_; }
    // How the session ended, for the player: "the other player left".
    const std::string& endText() const { return endText_; }
    // The shown game has caught up with what was heard plus the run-ahead and
    // waits for the other side.
    bool waiting() const { return waiting_; }
    // The monotonic time the other side was last heard from in a session.
    int64_t lastHeard() const { return lastHeard_; }
    // The other side's promise has stood still for kQuietMs: "the other player
    // is not answering" (the session is lost after silenceMs).
    bool notAnswering() const { return notAnswering_; }
    // The last round trip measured, in ms; -1 before the first.
    int64_t roundTrip() const { return rtt_; }
    // The game's time now (session time in a session).
    int64_t Now(int64_t mono) { return clock_.Now(mono); }
    // The monotonic time at which the game's clock reads t.
    int64_t MonoOf(int64_t t) const { return clock_.MonoOf(t); }
    // The joiner's estimate of how far its clock is from the host's, in ms.
    double ClockError() const { return clock_.Error(); }
    int64_t agreedTime() const { return timeline_.agreedAt(); }
    const Form1& agreed() const { return timeline_.agreed(); }
    Stats stats() const;

    // Tests of desync detection reach inside through it.
    friend struct SessionProbe;

  private:
    using Entry = Timeline::Entry;

    uint8_t mySide() const { return role_ == Role::Host ? 0 : 1; }
    void Start(int64_t mono, int64_t startAt);
    void SendHeartbeat(int64_t mono, bool reliable = false);
    void Send(const Message& m, bool reliable);
    void Fail(int64_t mono, EndReason reason, const std::string& text);
    void OnHeartbeat(int64_t mono, const Heartbeat& hb);
    // What is wrong with a heartbeat of the other side, checked before any of
    // it is used; nullptr when nothing is.
    const char* Check(int64_t now, const Heartbeat& hb) const;
    void OnWelcome(int64_t mono, const Welcome& w);
    // What a refusal of the other side means, in our own words.
    std::string RefusalText(const Refuse& r) const;
    // Whether every input of ours before end has been acknowledged.
    bool Delivered(int64_t end) const;
    void OnPong(int64_t mono, const Pong& p);
    void Balance(int64_t mono, const Heartbeat& hb);
    void Step(int64_t mono);
    void LocalInput(int64_t mono, Input in);
    void AdvanceAgreed(int64_t to);
    // Ends the session when the timeline has just found the two games apart;
    // true then.
    bool EndOnDesync();
    void Finish(int64_t mono, EndReason reason, std::string text, bool endLine);
    int64_t Limit() const;
    std::optional<int64_t> FinalEnd() const;

    Role role_;
    SessionOptions options_;
    SessionClock clock_;
    Timeline timeline_;
    Phase phase_ = Phase::Local;
    EndReason reason_ = EndReason::None;
    std::string endText_;

    bool helloSent_ = false;
    uint32_t helloStamp_ = 0;
    bool waiting_ = false;
    bool notAnswering_ = false;

    // Own inputs: numbered from 1; those the other side has not acknowledged.
    uint32_t nextSeq_ = 1;
    uint32_t peerAck_ = 0;
    std::deque<Input> unacked_;
    bool urgent_ = false;
    // The other side's inputs received in order, and its promise.
    uint32_t received_ = 0;
    int64_t remoteBound_ = 0;
    int64_t lastRemoteT_ = 0;
    // The times of the latest inputs of each side, for kMaxInputsPerSecond.
    std::deque<int64_t> recentRemote_, recentLocal_;
    int64_t lastLocalT_ = 0;

    // Local keys held in a session: the key pressed and the code it pressed.
    std::vector<std::pair<int, int>> heldLocal_;

    std::optional<int64_t> localEnd_, peerEnd_;
    int64_t endStartedMono_ = 0;
    bool orderly_ = false; // ended with an end line both sides wrote

    // A ping to answer (its stamp, when it came): the answer rides with the
    // next heartbeat, its echo moved on by the time it waited, so that the
    // round trip the other side takes from it is the network's alone.
    std::optional<std::pair<uint32_t, int64_t>> ping_;

    int64_t lastSent_ = INT64_MIN / 2;
    int64_t lastPing_ = INT64_MIN / 2;
    // When the other side's promise last moved (or the session began): its
    // liveness; in the handshake, when we knocked.
    int64_t lastHeard_ = 0;
    int64_t rtt_ = -1;
    // How far our clock is ahead of the other side's promises when they arrive,
    // in microseconds, smoothed; none before the first.
    std::optional<int64_t> leadUs_;

    std::vector<Packet> out_;
    std::vector<Notice> notices_;
    Stats stats_;
};

// The code a player-1 key presses for side in the state f: the same key of the
// side's live layout, or while the side plays no keys (the title) of its layout
// in a two-player match, so that a key pressed as a match starts is kept; 0
// when it is no player-1 key.
int SideKey(const Form1& f, Side side, int code);
// Whether code is a key of one of side's layouts: the only keys it may send.
bool KeyOfSide(Side side, int code);

} // namespace mofuron::net
