// The connection under a session: one peer over a datagram pipe.
//
// A joiner knocks; a listening host answers with a cookie, a keyed hash of the
// knocker's endpoint and the time, and keeps nothing. Only a joiner that echoes
// the cookie from its own endpoint takes the host's one player slot, so a
// knocker that never comes back (or forges its address) costs the host no
// slot, and until then no answer is larger than what it answers: the host
// cannot be used to flood a third party.
//
// Connected, the session's packets travel as they are, several to a datagram;
// the few that must arrive (reliable) repeat until acknowledged and arrive
// once, in order. Acknowledgements and packets sent as riders (pongs) wait for
// the next datagram instead of going alone. The peer is alive while its
// datagrams carry session traffic; acknowledgements and riders do not count.
//
// Every limit below is checked on what arrives before any work is done on it,
// and a peer that breaks one is dropped with a named reason. At most
// kMaxDatagramsPerWake datagrams are taken per wake, so a flood costs CPU but
// never the player's ticks.
//
// Plain C++ like the session: told the time (monotonic ms) and handed
// datagrams; no socket, no clock, no randomness (the secret behind cookies,
// nonces and tokens is the caller's).
#pragma once

#include "net/pipe.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mofuron::net {

// ---- Limits ----
// A datagram's size; fits the smallest IPv6 path without being cut up.
inline constexpr size_t kMaxDatagram = 1200;
// Datagrams per second from the peer; an honest one sends 20-60.
inline constexpr int kMaxDatagramsPerSecond = 200;
// Bytes per second from the peer; an honest one sends a few kB.
inline constexpr int kMaxBytesPerSecond = 64 * 1024;
// Knocks and joins per second from all strangers together; the rest are not
// looked at (an honest joiner knocks 4 times a second).
inline constexpr int kMaxHandshakesPerSecond = 100;
// Datagrams taken per wake; the rest wait in the socket for the next wake.
inline constexpr size_t kMaxDatagramsPerWake = 64;
// Own reliable bytes the peer has not acknowledged; beyond, it is dropped.
inline constexpr size_t kMaxUnackedBytes = 64 * 1024;
// Own unreliable bytes waiting for the next datagram; beyond, Send refuses.
inline constexpr size_t kMaxQueuedBytes = 64 * 1024;
// Reliable packets in flight: the peer keeps those that overtake a lost one.
inline constexpr uint16_t kWindow = 32;
// Addresses a joiner knocks on at once (a name's IPv6 and IPv4 answers).
inline constexpr size_t kMaxCandidates = 4;

// ---- Times (ms) ----
// A joiner knocks (and echoes its cookie) this often until answered...
inline constexpr int64_t kKnockEveryMs = 250;
// ... and gives up after this long.
inline constexpr int64_t kGiveUpMs = 7000;
// Connected, the peer's first session packet comes within this...
inline constexpr int64_t kFirstWordMs = 3000;
// ... and then no longer than this apart (longer than the session's own
// silence, so that the session names a silence first).
inline constexpr int64_t kSilenceMs = 12000;
// An unacknowledged reliable packet is sent again after twice the round trip,
// within these bounds.
inline constexpr int64_t kResendMinMs = 60;
inline constexpr int64_t kResendMaxMs = 1000;
// An acknowledgement or a rider waits at most this long for a datagram to ride.
inline constexpr int64_t kRideWaitMs = 60;
// A cookie holds for the time bucket it was made in and the next.
inline constexpr int64_t kCookieBucketMs = 10000;

// The link's own protocol; a handshake of another is refused as such.
inline constexpr uint16_t kLinkVersion = 1;

using LinkSecret = std::array<uint8_t, 16>;

enum class LinkReason : uint8_t {
    None,
    Closed,    // the other side said goodbye
    Lost,      // the peer's session fell silent
    Silent,    // the peer connected but never spoke
    NoAnswer,  // the host did not answer
    Busy,      // the host already has a player
    Protocol,  // the other side speaks another version of the link protocol
    TooLarge,  // a datagram over kMaxDatagram
    Flood,     // datagrams or bytes per second over the limits
    Stalled,   // the peer left too much of ours unacknowledged
    Malformed, // a damaged datagram from the peer
};
inline constexpr uint8_t kLinkReasons = 11;

// For the player: "the other side sent too much".
std::string LinkReasonText(LinkReason reason);

enum class LinkRole : uint8_t { Host, Joiner };

enum class Delivery : uint8_t {
    Unreliable, // as it is: may be lost, doubled or overtaken
    Reliable,   // repeated until acknowledged; arrives once, in order
    Rider,      // unreliable, and waits up to kRideWaitMs for other traffic to ride
};

struct LinkEvent {
    enum class Kind : uint8_t {
        Connected,    // peer is the other side now
        Packet,       // bytes arrived from the peer
        Disconnected, // the peer is gone (reason, byPeer: the peer said so)
        TurnedAway,   // the host told a knocker at peer that it is busy
    };
    Kind kind;
    Endpoint peer;
    std::vector<uint8_t> bytes;
    LinkReason reason = LinkReason::None;
    bool byPeer = false;
};

struct Datagram {
    Endpoint to;
    std::vector<uint8_t> bytes;
};

struct LinkStats {
    uint64_t datagramsIn = 0, bytesIn = 0;   // taken, whatever became of them
    uint64_t datagramsOut = 0, bytesOut = 0; // handed out to send
    uint64_t ignored = 0;                    // from strangers or unfit, dropped unread
    uint64_t deferred = 0;                   // offered past the wake's bound
    uint64_t resent = 0;                     // reliable packets sent again
};

class Link {
  public:
    enum class State : uint8_t {
        Listening, // a host without a player
        Knocking,  // a joiner not yet let in
        Connected,
        Closed, // a joiner whose connection is over (a host listens again)
    };

    // A host listens at once; a joiner waits for Knock.
    Link(LinkRole role, const LinkSecret& secret);

    // The joiner knocks on each candidate (a host's addresses, at most
    // kMaxCandidates) and joins the first that answers.
    void Knock(int64_t now, std::span<const Endpoint> candidates);

    // A session packet for the peer, sent at the next Poll. False when it
    // cannot go: no peer, longer than kMaxPayload, or too much waiting.
    bool Send(int64_t now, std::span<const uint8_t> payload, Delivery delivery);
    // Says goodbye to the peer (reason tells it why); a host listens again.
    void Close(LinkReason reason = LinkReason::Closed);

    // Datagrams this wake still takes: the caller hands no more than this.
    size_t Room() const { return room_; }
    // One datagram from the pipe. False when the wake's room is used up: it
    // was not looked at, and the caller should leave the rest in the pipe.
    bool Receive(int64_t now, const Endpoint& from, std::span<const uint8_t> datagram);
    // Runs what is due (resends, knocks, time-outs), sends what is queued,
    // and ends the wake: the room is full again.
    void Poll(int64_t now);
    // When Poll must run next at the latest; none while only an arrival or a
    // Send can change anything. Now when this wake's room ran out.
    std::optional<int64_t> NextWake(int64_t now) const;

    std::vector<Datagram> TakeDatagrams();
    std::vector<LinkEvent> TakeEvents();

    State state() const { return state_; }
    LinkRole role() const { return role_; }
    const Endpoint& peer() const { return peer_; }
    // Nothing reliable of ours is unacknowledged.
    bool Settled() const { return unacked_.empty(); }
    // The round trip seen in the handshake and reliable packets, in ms.
    int64_t roundTrip() const { return rtt_; }
    const LinkStats& stats() const { return stats_; }

    // The largest session packet carried.
    static const size_t kMaxPayload;

  private:
    struct Candidate {
        Endpoint at;
        uint32_t nonce = 0;
    };
    struct Outbound {
        uint16_t seq;
        std::vector<uint8_t> bytes;
        int64_t firstSent = -1, nextSend = 0;
        bool resent = false;
        bool acked = false; // received ahead of one still missing
    };
    struct Queued {
        Delivery delivery;
        std::vector<uint8_t> bytes;
    };
    // A per-second count of what arrives.
    struct Meter {
        int64_t windowStart = std::numeric_limits<int64_t>::min();
        int64_t datagrams = 0, bytes = 0;
        // Counts one datagram; false when a limit is broken.
        bool Count(int64_t now, size_t size, int64_t maxDatagrams, int64_t maxBytes);
    };

    uint64_t Hash(uint8_t purpose, const Endpoint& e, uint64_t a, uint64_t b) const;
    uint64_t Cookie(const Endpoint& e, uint32_t nonce, int64_t bucket) const;
    void OnHandshake(int64_t now, const Endpoint& from, std::span<const uint8_t> d);
    void OnHostHandshake(int64_t now, const Endpoint& from, std::span<const uint8_t> d);
    void OnJoinerHandshake(int64_t now, const Endpoint& from, std::span<const uint8_t> d);
    void OnData(int64_t now, std::span<const uint8_t> d);
    void Reply(const Endpoint& to, std::vector<uint8_t> bytes, size_t requestSize);
    void Connect(int64_t now, const Endpoint& peer, uint32_t token);
    void Drop(LinkReason reason, bool byPeer, bool tellPeer, bool notify = true);
    void Flush(int64_t now);
    void Emit(const Endpoint& to, std::vector<uint8_t> bytes);
    int64_t ResendAfter() const;
    int64_t NextResend() const;

    LinkRole role_;
    LinkSecret secret_;
    State state_;
    size_t room_ = kMaxDatagramsPerWake;
    bool backlog_ = false; // the last wake's room ran out: more may wait

    // The joiner's knocking.
    std::vector<Candidate> candidates_;
    int64_t knockStart_ = 0, nextKnock_ = 0, lastKnock_ = 0;
    std::optional<size_t> chosen_; // the candidate that sent a cookie
    uint64_t cookie_ = 0;

    // The host's budget for strangers' handshakes: a count per second.
    Meter strangers_;

    // The connection.
    Endpoint peer_;
    uint32_t token_ = 0;
    Meter meter_;
    int64_t connectedAt_ = 0;
    int64_t lastHeard_ = -1; // the last session traffic; -1 before the first
    int64_t rtt_ = 100;
    uint16_t nextSeq_ = 1;         // the next reliable packet of ours
    std::deque<Outbound> unacked_; // ours, oldest first
    size_t unackedBytes_ = 0;
    uint16_t expected_ = 1; // the peer's next reliable packet
    // The peer's reliable packets from expected_ on that have come, by number.
    std::array<std::optional<std::vector<uint8_t>>, kWindow> window_;
    std::optional<int64_t> ackDue_; // an acknowledgement owed by then
    std::vector<Queued> queued_;    // for the next datagram
    size_t queuedBytes_ = 0;
    std::optional<int64_t> riderDue_;

    std::vector<Datagram> out_;
    std::vector<LinkEvent> events_;
    LinkStats stats_;
};

// The caller's side of a wake: hands the link what waits in the pipe (no more
// than its room)...
void TakeFromPipe(Link& link, Pipe& pipe, int64_t now);
// ... and after Poll, sends what the link has to send.
void SendToPipe(Link& link, Pipe& pipe);

} // namespace mofuron::net
