/*
 * Keeps one connection over datagrams without doing any input or output itself: Receive takes what
 * came, Poll does what time has made due, and both leave datagrams and events for the caller to
 * collect. A joiner knocks at its candidates, is given a cookie, joins with it and is accepted;
 * the host connects only when a join brings a valid cookie back. From then on reliable packets are
 * numbered, acknowledged, resent and delivered in order, while the others go once. Send only
 * queues, and Receive spends an allowance that Poll refills, so Poll has to follow each round of
 * either. The two functions at the end tie a Link to a Pipe.
 */
#include "net/link.h"

#include <algorithm>
#include <utility>

namespace mofuron::net {

namespace {

// The first byte of every datagram. The handshake's follow it with the magic
// and the link version at fixed places, in every version to come, so that a
// game of another version is told apart from a stray datagram.
enum Type : uint8_t { kKnock = 1, kCookie, kJoin, kAccept, kRefuse, kData, kClose };
constexpr uint8_t kMagic[4] = {'M', 'F', 'L', 'K'};

// Handshake layout: type, magic, version, the joiner's nonce, then by type.
constexpr size_t kNonceAt = 7;
// The head takes 1 byte of type, 4 of magic, 2 of version and 4 of nonce, so the next field starts
// at 11. The three share that place because a datagram carries just one of them there.
constexpr size_t kCookieAt = 11; // cookie, join: the cookie (8 bytes)
constexpr size_t kTokenAt = 11;  // accept: the connection's token (4 bytes)
constexpr size_t kReasonAt = 11; // refuse: the reason (1 byte)
// A knock and a join are padded to this, so that no answer is larger.
constexpr size_t kHandshakeSize = 32;
// The 11 bytes of the head plus 8 of cookie, 4 of token or 1 of reason. The joiner takes them as
// minimums, so a longer answer passes too.
constexpr size_t kCookieSize = 19, kAcceptSize = 15, kRefuseSize = 12;

// Connected: type, token, then for data the acknowledgement (the last reliable
// packet received in order, and a bit for each of the next kWindow - 1 received
// ahead of it) and frames of kind, length (and a reliable one's number) and bytes.
constexpr size_t kAckAt = 5, kMaskAt = 7, kDataHeader = 11, kCloseSize = 6;
// The kinds differ in the receiver as well: a rider is delivered like an unreliable frame but does
// not put off the silence deadline.
enum Frame : uint8_t { kUnreliable = 1, kReliable, kRider };
constexpr size_t kFrameHeader = 5; // the largest: kind, length, number

// Hash purposes.
enum Purpose : uint8_t { kForCookie = 1, kForToken, kForNonce };

// The readers do not check the size; the caller must have made sure that the whole field lies
// within d.
uint16_t Get16(std::span<const uint8_t> d, size_t at) {
    return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}
uint32_t Get32(std::span<const uint8_t> d, size_t at) {
    return Get16(d, at) | static_cast<uint32_t>(Get16(d, at + 2)) << 16;
}
uint64_t Get64(std::span<const uint8_t> d, size_t at) {
    return Get32(d, at) | static_cast<uint64_t>(Get32(d, at + 4)) << 32;
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v));
    Put16(out, static_cast<uint16_t>(v >> 16));
}
void Put64(std::vector<uint8_t>& out, uint64_t v) {
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}

// Answers repeat the joiner's nonce, by which the joiner knows them as meant for its own knock.
std::vector<uint8_t> HandshakeHead(uint8_t type, uint32_t nonce) {
    std::vector<uint8_t> out{type, kMagic[0], kMagic[1], kMagic[2], kMagic[3]};
    Put16(out, kLinkVersion);
    Put32(out, nonce);
    return out;
}

// Serial comparison of 16-bit numbers that wrap: a is at or after b.
bool AtOrAfter(uint16_t a, uint16_t b) {
    // The wrapped difference is read as signed: 2 against 65535 gives 3, so 2 counts as later.
    // This holds only while the two are less than 32768 apart.
    return static_cast<int16_t>(static_cast<uint16_t>(a - b)) >= 0;
}

// Rounds down where / rounds toward zero: -1 by 10 gives -1, not 0. Time buckets thus stay equally
// long on both sides of zero.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// SipHash-2-4: a keyed hash that a stranger cannot forge without the key.
uint64_t Rotl(uint64_t x, int b) {
    // b must be from 1 to 63, as shifting by the full 64 bits is undefined.
    return x << b | x >> (64 - b);
}
uint64_t SipHash(const LinkSecret& key, std::span<const uint8_t> m) {
    uint64_t k0 = 0, k1 = 0;
    // The key is two 8-byte halves put together low byte first, so the hash is the same on every
    // machine.
    for (size_t i = 0; i < 8; ++i) {
        k0 |= static_cast<uint64_t>(key[i]) << (8 * i);
        k1 |= static_cast<uint64_t>(key[8 + i]) << (8 * i);
    }
    uint64_t v0 = k0 ^ 0x736f6d6570736575ull, v1 = k1 ^ 0x646f72616e646f6dull;
    uint64_t v2 = k0 ^ 0x6c7967656e657261ull, v3 = k1 ^ 0x7465646279746573ull;
    auto round = [&] {
        v0 += v1;
        v1 = Rotl(v1, 13) ^ v0;
        v0 = Rotl(v0, 32);
        v2 += v3;
        v3 = Rotl(v3, 16) ^ v2;
        v0 += v3;
        v3 = Rotl(v3, 21) ^ v0;
        v2 += v1;
        v1 = Rotl(v1, 17) ^ v2;
        v2 = Rotl(v2, 32);
    };
    auto block = [&](uint64_t b) {
        v3 ^= b;
        round();
        round();
        v0 ^= b;
    };
    size_t i = 0;
    for (; i + 8 <= m.size(); i += 8) {
        uint64_t b = 0;
        for (size_t j = 0; j < 8; ++j)
            b |= static_cast<uint64_t>(m[i + j]) << (8 * j);
        block(b);
    }
    // The last block holds the 0 to 7 bytes left over, with the low byte of the length on top, so
    // inputs that differ only in zeros at the end still make different blocks.
    uint64_t last = static_cast<uint64_t>(m.size() & 0xff) << 56;
    for (size_t j = 0; i + j < m.size(); ++j)
        last |= static_cast<uint64_t>(m[i + j]) << (8 * j);
    block(last);
    v2 ^= 0xff;
    for (int r = 0; r < 4; ++r)
        round();
    return v0 ^ v1 ^ v2 ^ v3;
}

} // namespace

// Takes off the largest frame header, so that a payload Send accepts fits in one datagram whatever
// its kind. Flush depends on it, since it cannot split a payload.
const size_t Link::kMaxPayload = kMaxDatagram - kDataHeader - kFrameHeader;

std::string LinkReasonText(LinkReason reason) {
    switch (reason) {
    case LinkReason::None:
        return {};
    case LinkReason::Closed:
        return "the other side closed the connection";
    case LinkReason::Lost:
        return "connection lost";
    case LinkReason::Silent:
        return "the other side connected but never spoke";
    case LinkReason::NoAnswer:
        return "the host does not answer";
    case LinkReason::Busy:
        return "a game is already being played there";
    case LinkReason::Protocol:
        return "protocol mismatch: the other side speaks another network protocol";
    case LinkReason::TooLarge:
        return "a datagram larger than allowed";
    case LinkReason::Flood:
        return "too many datagrams";
    case LinkReason::Stalled:
        return "data left unacknowledged";
    case LinkReason::Malformed:
        return "a damaged datagram";
    }
    return {};
}

// Counts in windows of one second, each opened by the first datagram after the last window ended.
// A datagram over the limit is counted as well, so the answer stays false until the window ends.
bool Link::Meter::Count(int64_t now, size_t size, int64_t maxDatagrams, int64_t maxBytes) {
    // A time before the window's start opens a new one too, so a clock set back cannot freeze the
    // count.
    if (now < windowStart || now >= windowStart + 1000) {
        windowStart = now;
        datagrams = bytes = 0;
    }
    ++datagrams;
    bytes += static_cast<int64_t>(size);
    return datagrams <= maxDatagrams && bytes <= maxBytes;
}

Link::Link(LinkRole role, const LinkSecret& secret)
    : role_(role), secret_(secret),
      state_(role == LinkRole::Host ? State::Listening : State::Closed) {}

// The purpose goes first, so that a cookie, a token and a nonce made from the same endpoint and
// numbers come from different inputs. The endpoint is included to tie each of them to one address
// and port.
uint64_t Link::Hash(uint8_t purpose, const Endpoint& e, uint64_t a, uint64_t b) const {
    std::vector<uint8_t> m{purpose, static_cast<uint8_t>(e.family())};
    m.insert(m.end(), e.address().begin(), e.address().end());
    Put16(m, e.port());
    Put32(m, e.scope());
    Put64(m, a);
    Put64(m, b);
    return SipHash(secret_, m);
}

// The host stores no cookie it hands out: it computes the value again when a join brings it back,
// with the bucket standing in for the time.
uint64_t Link::Cookie(const Endpoint& e, uint32_t nonce, int64_t bucket) const {
    return Hash(kForCookie, e, nonce, static_cast<uint64_t>(bucket));
}

void Link::Knock(int64_t now, std::span<const Endpoint> candidates) {
    if (role_ != LinkRole::Joiner || state_ == State::Connected)
        return;
    candidates_.clear();
    // The index goes into the nonce, so candidates knocked at in the same millisecond get nonces
    // from different inputs. Candidates beyond kMaxCandidates are dropped without notice.
    for (const Endpoint& e : candidates.first(std::min(candidates.size(), kMaxCandidates)))
        candidates_.push_back(
            {e, static_cast<uint32_t>(
                    Hash(kForNonce, e, static_cast<uint64_t>(now), candidates_.size()))});
    chosen_.reset();
    state_ = candidates_.empty() ? State::Closed : State::Knocking;
    knockStart_ = now;
    nextKnock_ = now;
    // With nothing to knock at, the failure still comes as an event, the way a host that never
    // answers is reported.
    if (candidates_.empty())
        events_.push_back({LinkEvent::Kind::Disconnected, {}, {}, LinkReason::NoAnswer, false});
}

// False means the payload was not taken. For a reliable one over the limit, the connection has
// ended as well.
bool Link::Send(int64_t now, std::span<const uint8_t> payload, Delivery delivery) {
    if (state_ != State::Connected || payload.size() > kMaxPayload)
        return false;
    if (delivery == Delivery::Reliable) {
        // Each counts with its frame's header, so that however small they are,
        // few enough are out for their 16-bit numbers to compare.
        const size_t cost = payload.size() + kFrameHeader;
        // A reliable packet cannot be left out without breaking the order, so too much
        // unacknowledged data ends the connection, whereas a full queue below merely refuses the
        // payload.
        if (unackedBytes_ + cost > kMaxUnackedBytes) {
            Drop(LinkReason::Stalled, false, true);
            return false;
        }
        // It starts as never sent, with the earliest time there is, so the next Flush finds it
        // due.
        unacked_.push_back({nextSeq_++,
                            {payload.begin(), payload.end()},
                            -1,
                            std::numeric_limits<int64_t>::min(),
                            false});
        unackedBytes_ += cost;
        return true;
    }
    if (queuedBytes_ + payload.size() > kMaxQueuedBytes)
        return false;
    queued_.push_back({delivery, {payload.begin(), payload.end()}});
    queuedBytes_ += payload.size();
    // The first waiting rider sets the time and later ones do not put it off; a datagram that
    // leaves sooner takes them all along.
    if (delivery == Delivery::Rider && !riderDue_)
        riderDue_ = now + kRideWaitMs;
    return true;
}

void Link::Close(LinkReason reason) {
    if (state_ == State::Connected)
        Drop(reason, false, true, false); // the caller needs no telling
    else if (state_ == State::Knocking) {
        // No close is sent, as there is no token yet to send it with. A host that has just
        // accepted finds out by its first-word deadline.
        state_ = State::Closed;
    }
}

// False means only that the allowance is spent and the datagram was not looked at. Ignored
// datagrams, and those that end the connection, return true.
bool Link::Receive(int64_t now, const Endpoint& from, std::span<const uint8_t> d) {
    if (room_ == 0) {
        ++stats_.deferred;
        return false;
    }
    --room_;
    ++stats_.datagramsIn;
    stats_.bytesIn += d.size();
    if (d.empty()) {
        ++stats_.ignored;
        return true;
    }
    // The type decides how strictly a fault is taken: in the peer's own traffic it ends the
    // connection, in a handshake it is only counted as ignored.
    const bool peerTraffic = d[0] == kData || d[0] == kClose;
    if (peerTraffic) {
        // Only the peer's own datagrams, known by its endpoint and token, are
        // looked at; anyone else's could be a forgery meant to get it dropped.
        if (state_ != State::Connected || from != peer_ || d.size() < 5 || Get32(d, 1) != token_) {
            ++stats_.ignored;
            return true;
        }
        if (d.size() > kMaxDatagram) {
            Drop(LinkReason::TooLarge, false, true);
            return true;
        }
        // Counted after the endpoint and token have matched, so that other senders cannot use up
        // the peer's allowance.
        if (!meter_.Count(now, d.size(), kMaxDatagramsPerSecond, kMaxBytesPerSecond)) {
            Drop(LinkReason::Flood, false, true);
            return true;
        }
        OnData(now, d);
        return true;
    }
    if (d.size() > kMaxDatagram) {
        ++stats_.ignored;
        return true;
    }
    OnHandshake(now, from, d);
    return true;
}

void Link::OnHandshake(int64_t now, const Endpoint& from, std::span<const uint8_t> d) {
    if (role_ == LinkRole::Host)
        OnHostHandshake(now, from, d);
    else
        OnJoinerHandshake(now, from, d);
}

void Link::Reply(const Endpoint& to, std::vector<uint8_t> bytes, size_t requestSize) {
    // Never more back than came: the host cannot amplify a forged sender's flood.
    if (bytes.size() <= requestSize)
        Emit(to, std::move(bytes));
}

void Link::OnHostHandshake(int64_t now, const Endpoint& from, std::span<const uint8_t> d) {
    const uint8_t type = d[0];
    // The count comes before the tests of size and magic, so damaged knocks use up the limit too;
    // passing size 0 leaves only their number limited. The 32 bytes required here cover the reads
    // below, the last of which ends at byte 19.
    if ((type != kKnock && type != kJoin) ||
        !strangers_.Count(now, 0, kMaxHandshakesPerSecond, std::numeric_limits<int64_t>::max()) ||
        d.size() < kHandshakeSize || !std::equal(kMagic, kMagic + 4, d.begin() + 1)) {
        ++stats_.ignored;
        return;
    }
    const uint32_t nonce = Get32(d, kNonceAt);
    auto refuse = [&](LinkReason why) {
        std::vector<uint8_t> no = HandshakeHead(kRefuse, nonce);
        no.push_back(static_cast<uint8_t>(why));
        Reply(from, std::move(no), d.size());
    };
    // Tested before anything past the nonce is read, since another version may lay out the rest
    // differently. The refusal carries this side's version in its head.
    if (Get16(d, 5) != kLinkVersion) {
        refuse(LinkReason::Protocol);
        return;
    }
    const bool busy = state_ == State::Connected;
    if (type == kKnock) {
        if (busy) {
            refuse(LinkReason::Busy);
            // A knock of the connected peer itself, arriving late, is refused as well but is not
            // reported as someone turned away.
            if (from != peer_)
                events_.push_back({LinkEvent::Kind::TurnedAway, from, {}, LinkReason::Busy});
            return;
        }
        std::vector<uint8_t> cookie = HandshakeHead(kCookie, nonce);
        Put64(cookie, Cookie(from, nonce, FloorDiv(now, kCookieBucketMs)));
        Reply(from, std::move(cookie), d.size());
        return;
    }
    // A join: the cookie proves the joiner hears at its endpoint.
    const uint64_t cookie = Get64(d, kCookieAt);
    const int64_t bucket = FloorDiv(now, kCookieBucketMs);
    // The bucket before counts too, or a cookie handed out just before a boundary would fail at
    // once. One made in bucket 7 is good through bucket 8, so it lasts between one and two bucket
    // lengths.
    if (cookie != Cookie(from, nonce, bucket) && cookie != Cookie(from, nonce, bucket - 1)) {
        ++stats_.ignored;
        return;
    }
    // Derived, not drawn at random: a repeated join gives the same token, by which the host knows
    // it as a repeat. The lowest bit keeps the token from being 0, the value Drop leaves behind.
    const uint32_t token = static_cast<uint32_t>(Hash(kForToken, from, nonce, cookie)) | 1u;
    if (busy && (from != peer_ || token != token_)) {
        refuse(LinkReason::Busy);
        events_.push_back({LinkEvent::Kind::TurnedAway, from, {}, LinkReason::Busy});
        return;
    }
    // A repeated join must not get here again, as Connect would reset the packet numbers in the
    // middle of the connection.
    if (!busy)
        Connect(now, from, token);
    // Again when the joiner did not hear the first.
    std::vector<uint8_t> yes = HandshakeHead(kAccept, nonce);
    Put32(yes, token);
    Reply(from, std::move(yes), d.size());
}

void Link::OnJoinerHandshake(int64_t now, const Endpoint& from, std::span<const uint8_t> d) {
    const auto c = std::find_if(candidates_.begin(), candidates_.end(),
                                [&](const Candidate& k) { return k.at == from; });
    const uint8_t type = d[0];
    // Other types ask for SIZE_MAX bytes and so fail the size test below.
    const size_t need = type == kCookie   ? kCookieSize
                        : type == kAccept ? kAcceptSize
                        : type == kRefuse ? kRefuseSize
                                          : SIZE_MAX;
    // The order matters: c is dereferenced last, once it is known to point at a candidate, and the
    // reads come after the size test.
    if (state_ != State::Knocking || c == candidates_.end() || d.size() < need ||
        !std::equal(kMagic, kMagic + 4, d.begin() + 1) || Get32(d, kNonceAt) != c->nonce) {
        ++stats_.ignored;
        return;
    }
    const size_t index = static_cast<size_t>(c - candidates_.begin());
    const bool sameVersion = Get16(d, 5) == kLinkVersion;
    if (type == kRefuse) {
        const uint8_t why = d[kReasonAt];
        // A refusal is heeded even from another version, since that is how the joiner learns of
        // the mismatch. One refusal ends the whole attempt, as Drop clears the other candidates
        // too.
        if (!sameVersion || why == static_cast<uint8_t>(LinkReason::Protocol)) {
            // Drop puts peer_ into its event, and no peer has been set while knocking.
            peer_ = from;
            Drop(LinkReason::Protocol, true, false);
        } else if (why == static_cast<uint8_t>(LinkReason::Busy)) {
            peer_ = from;
            Drop(LinkReason::Busy, true, false);
        } else {
            ++stats_.ignored;
        }
        return;
    }
    if (!sameVersion) {
        ++stats_.ignored;
        return;
    }
    // The first candidate to send a cookie is chosen; cookies from the rest are then ignored and
    // only this one is sent the join.
    if (type == kCookie && !chosen_) {
        chosen_ = index;
        cookie_ = Get64(d, kCookieAt);
        // A first estimate of the round trip, from the latest knock. It is at least 1, even when
        // the answer comes within the same millisecond.
        rtt_ = std::clamp<int64_t>(now - lastKnock_, 1, kResendMaxMs);
        nextKnock_ = now; // the join goes at this wake's Poll
    } else if (type == kAccept && chosen_ == index) {
        // A second accept finds the state no longer Knocking and is ignored above, so it cannot
        // reset a running connection.
        Connect(now, from, Get32(d, kTokenAt));
    } else {
        ++stats_.ignored;
    }
}

void Link::Connect(int64_t now, const Endpoint& peer, uint32_t token) {
    state_ = State::Connected;
    peer_ = peer;
    token_ = token;
    meter_ = {};
    connectedAt_ = now;
    // -1 means that the peer has not spoken yet; Poll and NextWake then use the first-word
    // deadline in place of the silence one.
    lastHeard_ = -1;
    // Both sides have to start at the same number. With 1, the first acknowledgement sent is 0,
    // which stands for nothing received.
    nextSeq_ = 1;
    expected_ = 1;
    for (auto& slot : window_)
        slot.reset();
    unacked_.clear();
    unackedBytes_ = 0;
    queued_.clear();
    queuedBytes_ = 0;
    ackDue_.reset();
    riderDue_.reset();
    events_.push_back({LinkEvent::Kind::Connected, peer, {}, LinkReason::None});
}

// The close and the event need the peer and its token, so both are made before those are cleared.
// Datagrams and events already waiting are kept for the caller.
void Link::Drop(LinkReason reason, bool byPeer, bool tellPeer, bool notify) {
    if (tellPeer && state_ == State::Connected) {
        std::vector<uint8_t> bye{kClose};
        Put32(bye, token_);
        bye.push_back(static_cast<uint8_t>(reason));
        Emit(peer_, std::move(bye));
    }
    if (notify)
        events_.push_back({LinkEvent::Kind::Disconnected, peer_, {}, reason, byPeer});
    // A host can take the next joiner at once; a joiner stays closed until Knock is called again.
    state_ = role_ == LinkRole::Host ? State::Listening : State::Closed;
    peer_ = {};
    token_ = 0;
    candidates_.clear();
    chosen_.reset();
    unacked_.clear();
    unackedBytes_ = 0;
    queued_.clear();
    queuedBytes_ = 0;
    ackDue_.reset();
    riderDue_.reset();
}

void Link::OnData(int64_t now, std::span<const uint8_t> d) {
    if (d[0] == kClose) {
        // A missing, zero or unknown reason becomes Closed, so no value outside the enumeration is
        // cast.
        const uint8_t why = d.size() >= kCloseSize ? d[5] : 0;
        const LinkReason reason =
            why > 0 && why < kLinkReasons ? static_cast<LinkReason>(why) : LinkReason::Closed;
        Drop(reason, true, false);
        return;
    }
    // The whole datagram is checked before any of it is used.
    bool fits = d.size() >= kDataHeader;
    for (size_t at = kDataHeader; fits && at < d.size();) {
        const uint8_t kind = d[at];
        const size_t head = kind == kReliable ? 5 : 3;
        // Evaluated from left to right: the length is read only after the frame's head is known to
        // lie within the datagram.
        fits = (kind == kUnreliable || kind == kReliable || kind == kRider) &&
               at + head <= d.size() && at + head + Get16(d, at + 1) <= d.size();
        if (fits)
            at += head + Get16(d, at + 1);
    }
    if (!fits) {
        Drop(LinkReason::Malformed, false, true);
        return;
    }

    // What of ours the peer has: acknowledged packets go, and those sent once
    // tell the round trip.
    const uint16_t ack = Get16(d, kAckAt);
    const uint32_t mask = Get32(d, kMaskAt);
    // An acknowledgement of a number not sent yet is passed over: with nextSeq_ at 6, 5 is
    // accepted and 6 is not. The frames are still used.
    if (AtOrAfter(static_cast<uint16_t>(nextSeq_ - 1), ack)) {
        for (Outbound& o : unacked_) {
            // Bit 0 stands for ack + 2, because ack + 1 is the packet the peer lacks. With ack 10
            // and mask 1, packet 12 has arrived; 11 itself wraps to 65535 here and fails the test
            // against 32.
            const uint16_t ahead = static_cast<uint16_t>(o.seq - ack - 2);
            if (o.acked || !(AtOrAfter(ack, o.seq) || (ahead < 32 && (mask >> ahead & 1))))
                continue;
            o.acked = true;
            // One eighth of the new measurement goes in: an estimate of 80 and a trip of 160 give
            // 90. Packets sent again are left out, as nobody can tell which copy was acknowledged.
            if (!o.resent && o.firstSent >= 0)
                rtt_ = std::clamp<int64_t>((rtt_ * 7 + (now - o.firstSent)) / 8, 1, kResendMaxMs);
            unackedBytes_ -= o.bytes.size() + kFrameHeader;
        }
        // Packets acknowledged beyond a gap stay until the gap closes: the front's number is where
        // Flush and NextResend start their window.
        while (!unacked_.empty() && unacked_.front().acked)
            unacked_.pop_front();
    }

    // Whether the datagram puts off the silence deadline. Riders, bare acknowledgements and
    // repeats of packets already delivered do not.
    bool live = false;
    for (size_t at = kDataHeader; at < d.size();) {
        const uint8_t kind = d[at];
        const size_t head = kind == kReliable ? 5 : 3;
        const size_t n = Get16(d, at + 1);
        const uint16_t seq = kind == kReliable ? Get16(d, at + 3) : 0;
        const std::span<const uint8_t> payload = d.subspan(at + head, n);
        at += head + n;
        if (kind == kReliable) {
            // Due for repeats as well, since a repeat may mean that the last acknowledgement was
            // lost. A time already set stays when it is the earlier one.
            ackDue_ = std::min(ackDue_.value_or(now + kRideWaitMs), now + kRideWaitMs);
            // Kept until those before it have come; farther ahead, it comes again.
            const uint16_t ahead = static_cast<uint16_t>(seq - expected_);
            // Numbers already delivered wrap to large ones, 4 - 6 to 65534, so this passes over
            // them too.
            if (ahead >= kWindow)
                continue;
            live = true;
            std::optional<std::vector<uint8_t>>& slot = window_[seq % kWindow];
            if (!slot)
                slot.emplace(payload.begin(), payload.end());
            // Delivers as far as there is no gap: with 6 and 7 held, the arrival of 5 releases 5,
            // 6 and 7 in that order.
            while (window_[expected_ % kWindow]) {
                events_.push_back(
                    {LinkEvent::Kind::Packet, peer_, std::move(*window_[expected_ % kWindow])});
                window_[expected_ % kWindow].reset();
                ++expected_;
            }
            continue;
        }
        live = live || kind != kRider;
        // Handed over at once, even while reliable packets sent earlier still wait for a gap to
        // close.
        events_.push_back({LinkEvent::Kind::Packet, peer_, {payload.begin(), payload.end()}});
    }
    if (live)
        lastHeard_ = now;
}

int64_t Link::NextResend() const {
    int64_t at = std::numeric_limits<int64_t>::max();
    for (const Outbound& o : unacked_) {
        // Packets past the window are due by their time but Flush does not send them; counted
        // here, they would make NextWake answer "now" over and over.
        if (static_cast<uint16_t>(o.seq - unacked_.front().seq) >= kWindow)
            break;
        if (!o.acked)
            at = std::min(at, o.nextSend);
    }
    return at;
}

int64_t Link::ResendAfter() const {
    return std::clamp<int64_t>(2 * rtt_, kResendMinMs, kResendMaxMs);
}

// Only puts the datagram in line for TakeDatagrams; the statistics count it here, before anything
// is sent.
void Link::Emit(const Endpoint& to, std::vector<uint8_t> bytes) {
    ++stats_.datagramsOut;
    stats_.bytesOut += bytes.size();
    out_.push_back({to, std::move(bytes)});
}

void Link::Poll(int64_t now) {
    // Noted before the refill: a spent allowance means that more may be waiting, and NextWake then
    // asks to be called back at once.
    backlog_ = room_ == 0;
    room_ = kMaxDatagramsPerWake;
    if (state_ == State::Knocking) {
        if (now - knockStart_ >= kGiveUpMs) {
            // There is at least one candidate in this state, as Knock goes to Closed without any.
            peer_ = chosen_ ? candidates_[*chosen_].at : candidates_.front().at;
            Drop(LinkReason::NoAnswer, false, false);
            return;
        }
        if (now >= nextKnock_) {
            // The cookie's arrival is measured against this for the first round trip.
            lastKnock_ = now;
            nextKnock_ = now + kKnockEveryMs;
            // Before a cookie has come, each candidate is knocked at; afterwards the join goes to
            // the chosen one alone, repeated until it is accepted or time runs out.
            for (size_t i = 0; i < candidates_.size(); ++i) {
                if (chosen_ && *chosen_ != i)
                    continue;
                std::vector<uint8_t> knock =
                    HandshakeHead(chosen_ ? kJoin : kKnock, candidates_[i].nonce);
                if (chosen_)
                    Put64(knock, cookie_);
                knock.resize(kHandshakeSize, 0);
                Emit(candidates_[i].at, std::move(knock));
            }
        }
        return;
    }
    if (state_ != State::Connected)
        return;
    const int64_t deadline = lastHeard_ < 0 ? connectedAt_ + kFirstWordMs : lastHeard_ + kSilenceMs;
    if (now >= deadline) {
        Drop(lastHeard_ < 0 ? LinkReason::Silent : LinkReason::Lost, false, true);
        return;
    }
    Flush(now);
}

void Link::Flush(int64_t now) {
    const bool reliableDue = NextResend() <= now;
    const bool unreliable = std::any_of(queued_.begin(), queued_.end(), [](const Queued& q) {
        return q.delivery == Delivery::Unreliable;
    });
    // Acknowledgements and riders wait for their time, but once anything else is due they go in
    // the same datagram. NextWake must name the same causes, or the caller would wake for nothing
    // or too late.
    if (!reliableDue && !unreliable && !(ackDue_ && now >= *ackDue_) &&
        !(riderDue_ && now >= *riderDue_))
        return;

    uint32_t mask = 0;
    // Bit i stands for expected_ + 1 + i. The slot of expected_ itself needs no bit: OnData
    // empties it as soon as it fills. With 11 expected and 12 held, 10 and a mask of 1 go out.
    for (uint16_t i = 0; i + 1 < kWindow; ++i)
        if (window_[(expected_ + 1 + i) % kWindow])
            mask |= 1u << i;
    std::vector<uint8_t> d;
    auto start = [&] {
        d = {kData};
        Put32(d, token_);
        Put16(d, static_cast<uint16_t>(expected_ - 1));
        Put32(d, mask);
    };
    auto frame = [&](Frame kind, std::span<const uint8_t> bytes, uint16_t seq) {
        const size_t head = kind == kReliable ? 5 : 3;
        // The first test keeps a datagram without frames from being sent off here; a single frame
        // fits behind the header, thanks to kMaxPayload.
        if (d.size() > kDataHeader && d.size() + head + bytes.size() > kMaxDatagram) {
            Emit(peer_, std::move(d));
            start();
        }
        d.push_back(kind);
        Put16(d, static_cast<uint16_t>(bytes.size()));
        if (kind == kReliable)
            Put16(d, seq);
        d.insert(d.end(), bytes.begin(), bytes.end());
    };
    start();
    for (Outbound& o : unacked_) {
        // Beyond the window the peer would not keep it.
        if (static_cast<uint16_t>(o.seq - unacked_.front().seq) >= kWindow)
            break;
        if (o.acked || o.nextSend > now)
            continue;
        frame(kReliable, o.bytes, o.seq);
        // The first sending is timed for the round trip; any later one marks the packet as unfit
        // for that.
        if (o.firstSent < 0) {
            o.firstSent = now;
        } else {
            o.resent = true;
            ++stats_.resent;
        }
        o.nextSend = now + ResendAfter();
    }
    for (const Queued& q : queued_)
        frame(q.delivery == Delivery::Rider ? kRider : kUnreliable, q.bytes, 0);
    // Sent even without a frame: the header alone is then the acknowledgement.
    Emit(peer_, std::move(d));
    queued_.clear();
    queuedBytes_ = 0;
    ackDue_.reset();
    riderDue_.reset();
}

// The time by which Poll should run again, never earlier than now; nothing when no deadline is
// running, as while listening or closed.
std::optional<int64_t> Link::NextWake(int64_t now) const {
    if (backlog_)
        return now;
    if (state_ == State::Knocking)
        return std::min(nextKnock_, knockStart_ + kGiveUpMs);
    if (state_ != State::Connected)
        return std::nullopt;
    int64_t at = lastHeard_ < 0 ? connectedAt_ + kFirstWordMs : lastHeard_ + kSilenceMs;
    at = std::min(at, NextResend());
    for (const Queued& q : queued_)
        if (q.delivery == Delivery::Unreliable)
            at = std::min(at, now);
    if (ackDue_)
        at = std::min(at, *ackDue_);
    if (riderDue_)
        at = std::min(at, *riderDue_);
    return std::max(at, now);
}

// Leaves an empty list behind, so each datagram is handed out once.
std::vector<Datagram> Link::TakeDatagrams() {
    return std::exchange(out_, {});
}

std::vector<LinkEvent> Link::TakeEvents() {
    return std::exchange(events_, {});
}

void TakeFromPipe(Link& link, Pipe& pipe, int64_t now) {
    // One byte more than the largest datagram, so that a longer one shows.
    std::array<uint8_t, kMaxDatagram + 1> buffer;
    // Asking for room first means that nothing is taken from the pipe which Receive would then
    // turn away.
    while (link.Room() > 0) {
        const std::optional<Arrival> a = pipe.Receive(buffer);
        if (!a)
            break;
        // A size beyond the buffer is cut to it, which is still one over the limit, so Receive
        // sees the datagram as too large.
        link.Receive(now, a->from, std::span(buffer).first(std::min(a->size, buffer.size())));
    }
}

void SendToPipe(Link& link, Pipe& pipe) {
    // A failed send is not reported: reliable packets go again until acknowledged, and the others
    // may be lost anyway.
    for (const Datagram& d : link.TakeDatagrams())
        (void)pipe.Send(d.to, d.bytes);
}

} // namespace mofuron::net
