// The connection layer: endpoints, the cookie handshake, delivery over a lossy
// and reordering network in memory on one virtual clock, liveness, and what a
// hostile stranger or peer can and cannot do.
#include "net/link.h"
#include "net/pipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

using namespace mofuron::net;

namespace {

// ---- Endpoints ----

TEST(NetEndpoint, PrintsInTheUsualShortestForm) {
    // The address is sixteen bytes in network order. The port is 47650 in each row, so the
    // expected text varies with address and scope alone.
    struct Case {
        std::array<uint8_t, 16> v6;
        uint32_t scope;
        const char* text;
    };
    // An empty initializer leaves all sixteen bytes zero, which gives "[::]". The scope number
    // goes inside the brackets after a percent sign, as in "[fe80::1%3]"; the rows with scope 0
    // show no such suffix.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, "[::1]:47650"},
        {{}, 0, "[::]:47650"},
        {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 0, "[2001:db8::7]:47650"},
        {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 3, "[fe80::1%3]:47650"},
        // The longest run of zeros is shortened, the first of equal runs.
        {{0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, 0, "[1:0:0:1::1]:47650"},
        {{0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}, 0, "[1::1:0:0:1:0]:47650"},
        // A single zero group stays.
        {{0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0xab, 0xcd}, 0, "[1:0:1:1:1:1:1:abcd]:47650"},
        // An IPv4 address written as IPv6 is that IPv4 endpoint.
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 7}, 0, "192.0.2.7:47650"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Endpoint::V6(c.v6, 47650, c.scope).ToString(), c.text);
    EXPECT_EQ(Endpoint::V4({127, 0, 0, 1}, 1).ToString(), "127.0.0.1:1");
    EXPECT_EQ(Endpoint::V4({127, 0, 0, 1}, 1).AddressText(), "127.0.0.1");
    // A default-constructed endpoint has a printable form of its own, so it can't be mistaken in a
    // message for the all-zero address "[::]".
    EXPECT_EQ(Endpoint().ToString(), "(none)");
}

// Equality, hash and order must agree on what one endpoint is. The IPv4 address and its mapped
// IPv6 form count as one, while another port or another scope makes another endpoint.
TEST(NetEndpoint, EqualAndHashedByAddressPortAndScope) {
    const Endpoint a = Endpoint::V4({10, 0, 0, 1}, 5);
    const std::array<uint8_t, 16> mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 1};
    const std::array<uint8_t, 16> lo{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(a, Endpoint::V6(mapped, 5));
    // Six entries go in and five stay, because the first two are the same endpoint written in two
    // ways. If the hash saw the two forms differently, the set could keep both.
    std::unordered_set<Endpoint> set{a,
                                     Endpoint::V6(mapped, 5),
                                     a.WithPort(6),
                                     Endpoint::V6(lo, 5),
                                     Endpoint::V6(lo, 5, 2),
                                     Endpoint::V4({10, 0, 0, 2}, 5)};
    EXPECT_EQ(set.size(), 5u);
    EXPECT_TRUE(set.contains(Endpoint::V4({10, 0, 0, 1}, 6)));
    // The order is needed as well as the hash: the virtual network below keys its record of sent
    // datagrams by Endpoint in a std::map.
    EXPECT_LT(Endpoint::V4({10, 0, 0, 1}, 5), Endpoint::V4({10, 0, 0, 2}, 5));
}

// ---- A network in memory ----

Endpoint At(uint8_t last, uint16_t port = 47650) {
    return Endpoint::V4({192, 0, 2, last}, port);
}

// Datagrams between endpoints on one virtual clock, each delayed by a least
// time plus jitter (so that they overtake each other) and lost at a rate.
class VirtualNet {
  public:
    // The seed fixes the sequence of random draws, so with the same order of sends a run repeats
    // its losses and delays. Times are in milliseconds of the virtual clock.
    VirtualNet(double loss, int64_t delayMs, int64_t jitterMs, uint32_t seed)
        : loss_(loss), delay_(delayMs), jitter_(jitterMs), rng_(seed) {}

    // One endpoint's view of the network. It keeps a reference to the network, which must
    // therefore outlive it.
    class Port : public Pipe {
      public:
        Port(VirtualNet& net, Endpoint self) : net_(net), self_(self) {}
        // Reports success even for a datagram that is then lost, as a UDP socket would: a sender
        // can't learn of a loss from the return value.
        bool Send(const Endpoint& to, std::span<const uint8_t> bytes) override {
            net_.Post(self_, to, bytes);
            return true;
        }
        std::optional<Arrival> Receive(std::span<uint8_t> buffer) override {
            return net_.Take(self_, buffer);
        }
        const Endpoint& self() const { return self_; }

      private:
        VirtualNet& net_;
        Endpoint self_;
    };

    // Nothing in this class moves the clock. The test or Pair::Run advances it, and a datagram
    // becomes receivable once this value reaches its arrival time.
    int64_t now = 0;
    // Every datagram sent, by sender.
    std::map<Endpoint, std::vector<std::vector<uint8_t>>> sent;

    // The datagram is recorded before the dice are rolled for loss, so counts taken from `sent`
    // tell what a side sent, not what arrived.
    void Post(const Endpoint& from, const Endpoint& to, std::span<const uint8_t> bytes) {
        sent[from].emplace_back(bytes.begin(), bytes.end());
        if (std::uniform_real_distribution<double>(0, 1)(rng_) < loss_)
            return;
        // The jitter is drawn from 0 to jitter_ inclusive. With a delay of 40 and a jitter of 60,
        // one datagram posted at 0 may arrive at 100 while another posted at 10 arrives at 50.
        const int64_t jitter =
            jitter_ > 0 ? std::uniform_int_distribution<int64_t>(0, jitter_)(rng_) : 0;
        // The bytes are copied because the span belongs to the caller. The running number keeps
        // datagrams with equal arrival times in the order they were posted.
        flight_.push_back({now + delay_ + jitter, seq_++, from, to, {bytes.begin(), bytes.end()}});
    }
    // Scans the whole flight list for the datagram to this endpoint that has arrived by now and
    // arrived earliest, ties going to the lower sequence number. The list itself stays in posting
    // order, so the first match need not be the right one.
    std::optional<Arrival> Take(const Endpoint& self, std::span<uint8_t> buffer) {
        auto best = flight_.end();
        for (auto f = flight_.begin(); f != flight_.end(); ++f)
            if (f->to == self && f->at <= now &&
                (best == flight_.end() || std::tie(f->at, f->seq) < std::tie(best->at, best->seq)))
                best = f;
        if (best == flight_.end())
            return std::nullopt;
        // The full length is reported even when the buffer is shorter and the copy is cut, so a
        // receiver can tell that a datagram was larger than its buffer. The result must be built
        // before the erase, which destroys the datagram.
        const Arrival a{best->from, best->bytes.size()};
        std::copy_n(best->bytes.begin(), std::min(buffer.size(), best->bytes.size()),
                    buffer.begin());
        flight_.erase(best);
        return a;
    }
    // Counts datagrams still on their way as well as those already due, as it doesn't look at the
    // arrival time.
    size_t Waiting(const Endpoint& to) const {
        return static_cast<size_t>(std::count_if(flight_.begin(), flight_.end(),
                                                 [&](const Flight& f) { return f.to == to; }));
    }

  private:
    // `at` is the time of arrival, not of sending: the delay and the jitter are already added when
    // the entry is made.
    struct Flight {
        int64_t at;
        uint64_t seq;
        Endpoint from, to;
        std::vector<uint8_t> bytes;
    };
    double loss_;
    int64_t delay_, jitter_;
    std::mt19937 rng_;
    uint64_t seq_ = 0;
    std::vector<Flight> flight_;
};

// Fixed secrets keep the tests repeatable. The first byte is seed * 31 modulo 256, and as 31 is
// odd, different seeds give different secrets.
LinkSecret Secret(uint8_t seed) {
    LinkSecret s{};
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint8_t>(seed * 31 + i * 7);
    return s;
}

// A link on a port of the virtual network, and everything it told.
struct Side {
    // The seed picks the link's secret. The port refers to the network, so a Side must not outlive
    // the VirtualNet it was made on.
    Side(VirtualNet& net, LinkRole role, Endpoint at, uint8_t seed)
        : link(role, Secret(seed)), port(net, at) {}
    Link link;
    VirtualNet::Port port;
    std::vector<LinkEvent> events;
    std::vector<std::vector<uint8_t>> packets; // what arrived, in order
    int64_t heartbeatEvery = 0;                // sends a heartbeat this often (0: never)
    Delivery heartbeatAs = Delivery::Unreliable;
    // Far enough in the past that the first heartbeat goes out on the first wake that finds the
    // link connected, whatever the interval.
    int64_t lastBeat = -1000000;

    // One turn of a side's loop, and the order matters. Arrivals come first, so a link that has
    // just connected can beat in the same wake; the beat comes before Poll and SendToPipe, so it
    // can leave in this wake; events are collected last, so they cover everything the wake caused.
    void Wake(int64_t now) {
        TakeFromPipe(link, port, now);
        if (heartbeatEvery > 0 && link.state() == Link::State::Connected &&
            now - lastBeat >= heartbeatEvery) {
            lastBeat = now;
            const uint8_t beat[] = {'h', 'b'};
            link.Send(now, beat, heartbeatAs);
        }
        link.Poll(now);
        SendToPipe(link, port);
        for (LinkEvent& e : link.TakeEvents()) {
            // Heartbeats are kept out of `packets`, so a test can compare that list directly with
            // what it sent; they still appear in `events`. The bytes are copied here because the
            // event is moved away on the next step.
            if (e.kind == LinkEvent::Kind::Packet && e.bytes != std::vector<uint8_t>{'h', 'b'})
                packets.push_back(e.bytes);
            events.push_back(std::move(e));
        }
    }
    size_t Count(LinkEvent::Kind kind) const {
        return static_cast<size_t>(std::count_if(
            events.begin(), events.end(), [&](const LinkEvent& e) { return e.kind == kind; }));
    }
    // Searches from the newest event back and gives null when there is none of that kind. The
    // pointer goes into the `events` vector, so a later Wake that adds an event may leave it
    // dangling.
    const LinkEvent* Last(LinkEvent::Kind kind) const {
        for (auto e = events.rbegin(); e != events.rend(); ++e)
            if (e->kind == kind)
                return &*e;
        return nullptr;
    }
};

// A host and a joiner on one virtual network, woken every millisecond.
struct Pair {
    // By default nothing is lost and each datagram takes exactly 20 ms. Host and joiner get
    // different secrets and different ports.
    explicit Pair(double loss = 0, int64_t delay = 20, int64_t jitter = 0, uint32_t seed = 1)
        : net(loss, delay, jitter, seed), host(net, LinkRole::Host, At(1), 1),
          joiner(net, LinkRole::Joiner, At(2, 50000), 2) {}
    // Declared before the sides because members are built in this order and both sides keep a
    // reference to it.
    VirtualNet net;
    Side host, joiner;

    // Wakes the sides at each millisecond up to and including `until`, and leaves the clock at
    // until + 1. Run(net.now) is therefore exactly one wake of each side. A side outside the pair
    // gets its turns only when it is passed in `others`.
    void Run(int64_t until, std::vector<Side*> others = {}) {
        for (; net.now <= until; ++net.now) {
            host.Wake(net.now);
            joiner.Wake(net.now);
            for (Side* o : others)
                o->Wake(net.now);
        }
    }
    // Knocks and runs in slices of 10 ms, since Run(now + 9) covers ten wakes; 700 slices make the
    // seven seconds after which a joiner gives up. Both states are checked because the host
    // connects on the join, one trip before its accept reaches the joiner.
    void Connect() {
        const Endpoint h[] = {host.port.self()};
        joiner.link.Knock(net.now, h);
        for (int i = 0; i < 700 && !(host.link.state() == Link::State::Connected &&
                                     joiner.link.state() == Link::State::Connected);
             ++i)
            Run(net.now + 9);
        ASSERT_EQ(host.link.state(), Link::State::Connected);
        ASSERT_EQ(joiner.link.state(), Link::State::Connected);
    }
};

// ---- The handshake ----

// The wire of the handshake, as a stranger writes it: type, magic, version,
// nonce, then the cookie of a join, padded to the size of an honest knock.
enum : uint8_t { kKnock = 1, kCookie, kJoin, kAccept, kRefuse, kData, kClose };
// Connected: type, token, acknowledgement and the mask of those received ahead.
constexpr size_t kDataHeader = 11;
// The type is byte 0, the magic 1 to 4, the version 5 and 6, the nonce 7 to 10 and the cookie 11
// to 18, numbers low byte first. The tests patch and read these offsets directly, so they must
// move together with the layout.
std::vector<uint8_t> Handshake(uint8_t type, uint32_t nonce, uint64_t cookie = 0, size_t size = 32,
                               uint16_t version = kLinkVersion) {
    std::vector<uint8_t> d{type,
                           'M',
                           'F',
                           'L',
                           'K',
                           static_cast<uint8_t>(version),
                           static_cast<uint8_t>(version >> 8)};
    for (int i = 0; i < 32; i += 8)
        d.push_back(static_cast<uint8_t>(nonce >> i));
    for (int i = 0; i < 64; i += 8)
        d.push_back(static_cast<uint8_t>(cookie >> i));
    // This cuts as well as pads: size 31 makes a knock one byte short of the usual 32, and size 18
    // takes the last byte off the cookie, which ends at 19.
    d.resize(size, 0);
    return d;
}
// Reads the cookie back from offset 11, low byte first. at() throws on a reply that is too short,
// so such a reply fails the test and isn't read past its end.
uint64_t CookieOf(const std::vector<uint8_t>& reply) {
    uint64_t c = 0;
    for (size_t i = 0; i < 8; ++i)
        c |= static_cast<uint64_t>(reply.at(11 + i)) << (8 * i);
    return c;
}

// The two links are joined by hand here, without the virtual network, so each datagram can be
// examined between steps. The times passed in, 0 to 40, are the only clock the links see.
TEST(NetLinkHandshake, TheHostAnswersAKnockWithACookieAndKeepsNothingUntilItIsEchoed) {
    Link host(LinkRole::Host, Secret(1));
    Link joiner(LinkRole::Joiner, Secret(2));
    const Endpoint h = At(1), j = At(2), dead = At(9);
    // The joiner knocks on every address it was given; one has nobody there.
    const Endpoint candidates[] = {dead, h};
    // The host is second in the list, and the checks below take knocks[1] as its knock, so they
    // rely on knocks leaving in the order of the candidates.
    joiner.Knock(0, candidates);
    joiner.Poll(0);
    std::vector<Datagram> knocks = joiner.TakeDatagrams();
    ASSERT_EQ(knocks.size(), 2u);
    EXPECT_EQ(knocks[1].to, h);

    ASSERT_TRUE(host.Receive(10, j, knocks[1].bytes));
    host.Poll(10);
    std::vector<Datagram> cookie = host.TakeDatagrams();
    ASSERT_EQ(cookie.size(), 1u);
    EXPECT_EQ(cookie[0].to, j);
    EXPECT_EQ(cookie[0].bytes[0], kCookie);
    EXPECT_LE(cookie[0].bytes.size(), knocks[1].bytes.size());
    // Having answered, the host is as it was before: still listening and with nothing to report. A
    // sender with a forged address, who never sees the cookie, costs it no slot.
    EXPECT_EQ(host.state(), Link::State::Listening);
    EXPECT_TRUE(host.TakeEvents().empty());

    // The cookie is echoed at once, from the same endpoint: the slot is taken.
    joiner.Receive(20, h, cookie[0].bytes);
    joiner.Poll(20);
    std::vector<Datagram> join = joiner.TakeDatagrams();
    ASSERT_EQ(join.size(), 1u);
    EXPECT_EQ(join[0].bytes[0], kJoin);
    EXPECT_EQ(join[0].to, h);
    host.Receive(30, j, join[0].bytes);
    host.Poll(30);
    // The echoed cookie is enough for the host, which is connected while its accept is still to be
    // delivered. The joiner follows when it receives that accept.
    EXPECT_EQ(host.state(), Link::State::Connected);
    EXPECT_EQ(host.peer(), j);
    std::vector<Datagram> accept = host.TakeDatagrams();
    ASSERT_EQ(accept.size(), 1u);
    EXPECT_LE(accept[0].bytes.size(), join[0].bytes.size());
    joiner.Receive(40, h, accept[0].bytes);
    EXPECT_EQ(joiner.state(), Link::State::Connected);
    EXPECT_EQ(joiner.peer(), h);
    EXPECT_EQ(joiner.roundTrip(), 20); // the knock at 0, its cookie at 20
    const std::vector<LinkEvent> events = joiner.TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, LinkEvent::Kind::Connected);
}

TEST(NetLinkHandshake, AJoinerGivesUpOnAHostThatDoesNotAnswerAfterSevenSeconds) {
    Link joiner(LinkRole::Joiner, Secret(2));
    const Endpoint h[] = {At(1)};
    joiner.Knock(1000, h);
    int64_t now = 1000, knocks = 0;
    // NextWake jumps the clock straight to the next moment the link has something to do, which
    // also tests that it never sleeps past its deadline. The bound of 20000 ends the loop if the
    // joiner never gives up.
    while (joiner.state() == Link::State::Knocking && now < 20000) {
        now = *joiner.NextWake(now);
        joiner.Poll(now);
        knocks += static_cast<int64_t>(joiner.TakeDatagrams().size());
    }
    EXPECT_EQ(now, 1000 + kGiveUpMs);
    // The first knock goes out at once and none at the moment of giving up, so the count is the
    // plain quotient and not one more.
    EXPECT_EQ(knocks, kGiveUpMs / kKnockEveryMs);
    const std::vector<LinkEvent> events = joiner.TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].reason, LinkReason::NoAnswer);
    EXPECT_EQ(LinkReasonText(events[0].reason), "the host does not answer");
}

// What a stranger sends a listening host, and what comes back: never more
// than it sent, and never a slot.
TEST(NetLinkHandshake, HostileHandshakesGetNoSlotAndNoLargerAnswer) {
    const Endpoint stranger = At(66), other = At(67);
    struct Case {
        const char* name;
        // The datagram, given a real cookie for the stranger (nonce 5) at time 0
        // and one for another endpoint.
        std::function<std::vector<uint8_t>(uint64_t mine, uint64_t others)> bytes;
        int64_t at;
        int answer; // 0 none, else the type of the answer
    };
    // Each row changes one thing about a handshake that would otherwise be good, or sends a type
    // that a listening host has no use for. The stale row waits two whole cookie buckets, after
    // which a cookie made at time 0 no longer counts.
    const std::vector<Case> cases = {
        {"empty", [](uint64_t, uint64_t) { return std::vector<uint8_t>{}; }, 0, 0},
        {"a knock cut short", [](uint64_t, uint64_t) { return Handshake(kKnock, 5, 0, 31); }, 0, 0},
        {"a knock of no link of ours",
         [](uint64_t, uint64_t) {
             // Byte 2 is the second letter of the magic; one wrong letter there is enough for the
             // knock to go unanswered.
             auto d = Handshake(kKnock, 5);
             d[2] = 'X';
             return d;
         },
         0, 0},
        {"a knock as large as allowed",
         [](uint64_t, uint64_t) { return Handshake(kKnock, 5, 0, kMaxDatagram); }, 0, kCookie},
        {"a knock too large", [](uint64_t, uint64_t) { return Handshake(kKnock, 5, 0, 1300); }, 0,
         0},
        {"a knock of another version",
         [](uint64_t, uint64_t) { return Handshake(kKnock, 5, 0, 32, kLinkVersion + 1); }, 0,
         kRefuse},
        {"a join of another version cut to the refusal's size",
         [](uint64_t, uint64_t) { return Handshake(kJoin, 5, 0, 11, kLinkVersion + 1); }, 0, 0},
        {"a join with a made-up cookie",
         [](uint64_t, uint64_t) { return Handshake(kJoin, 5, 0x0123456789abcdefull); }, 0, 0},
        {"a join with another endpoint's cookie",
         [](uint64_t, uint64_t theirs) { return Handshake(kJoin, 5, theirs); }, 0, 0},
        {"a join with the cookie under another nonce",
         [](uint64_t mine, uint64_t) { return Handshake(kJoin, 6, mine); }, 0, 0},
        {"a join with a cookie gone stale",
         [](uint64_t mine, uint64_t) { return Handshake(kJoin, 5, mine); }, 2 * kCookieBucketMs, 0},
        {"a join with its cookie cut short",
         [](uint64_t mine, uint64_t) { return Handshake(kJoin, 5, mine, 18); }, 0, 0},
        {"a cookie sent to the host",
         [](uint64_t mine, uint64_t) { return Handshake(kCookie, 5, mine); }, 0, 0},
        {"an accept", [](uint64_t, uint64_t) { return Handshake(kAccept, 5, 1); }, 0, 0},
        {"a refusal", [](uint64_t, uint64_t) { return Handshake(kRefuse, 5, 1); }, 0, 0},
        {"data without a connection",
         [](uint64_t, uint64_t) {
             // Eleven bytes, exactly a data header with token 1 and no frames, so the length gives
             // no reason to ignore it; the host simply has no connection.
             return std::vector<uint8_t>{kData, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
         },
         0, 0},
        {"a goodbye without a connection",
         [](uint64_t, uint64_t) { return std::vector<uint8_t>{kClose, 1, 0, 0, 0, 1}; }, 0, 0},
        {"an unknown type", [](uint64_t, uint64_t) { return Handshake(99, 5); }, 0, 0},
    };
    // A fresh host for each row, so that no state or used-up allowance carries over from one case
    // to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Link host(LinkRole::Host, Secret(1));
        // Gets a genuine cookie by knocking as the given endpoint at time 0. Taking the datagrams
        // also empties the host's output, so whatever is found there later answers the case
        // itself.
        auto cookieFor = [&](const Endpoint& e) {
            host.Receive(0, e, Handshake(kKnock, 5));
            host.Poll(0);
            return CookieOf(host.TakeDatagrams().at(0).bytes);
        };
        const uint64_t mine = cookieFor(stranger), theirs = cookieFor(other);
        const std::vector<uint8_t> d = c.bytes(mine, theirs);
        host.Receive(c.at, stranger, d);
        host.Poll(c.at);
        const std::vector<Datagram> answers = host.TakeDatagrams();
        if (c.answer == 0) {
            EXPECT_TRUE(answers.empty());
        } else {
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0].bytes[0], c.answer);
            EXPECT_LE(answers[0].bytes.size(), d.size());
        }
        EXPECT_EQ(host.state(), Link::State::Listening);
        EXPECT_TRUE(host.TakeEvents().empty());
        // The real cookie, echoed in time from its own endpoint, still gets in.
        host.Receive(c.at, stranger, Handshake(kJoin, 5, mine));
        // In the rows at time 0 the honest join must succeed, which shows that the bad datagram
        // before it spoiled nothing. In the stale row the same cookie must fail, because the clock
        // has moved on by two buckets.
        EXPECT_EQ(host.state() == Link::State::Connected, c.at < 2 * kCookieBucketMs);
    }
}

// A host that would answer a forged sender with more than it sent is an
// amplifier: garbage of every size from many strangers gets no larger answer.
TEST(NetLinkHandshake, NoAnswerToAStrangerIsLargerThanWhatItSent) {
    // The seed is fixed, so a failure can be repeated. Types run from 0 to 7, which covers the
    // seven real ones and one unknown, and versions from 0 to 2.
    Link host(LinkRole::Host, Secret(1));
    std::mt19937 rng(7);
    size_t answered = 0;
    for (int64_t now = 0; now < 20000; now += 10) {
        for (int i = 0; i < 5; ++i) {
            const auto n = std::uniform_int_distribution<size_t>(0, 64)(rng);
            std::vector<uint8_t> d =
                Handshake(static_cast<uint8_t>(rng() % 8), static_cast<uint32_t>(rng()), rng(), 64,
                          static_cast<uint16_t>(rng() % 3));
            // Built at 64 bytes and then cut to a random length from 0 to 64, so headers are
            // broken off at any place, including before the type.
            d.resize(n);
            const Endpoint from = At(static_cast<uint8_t>(rng() % 200), 1000);
            host.Receive(now, from, d);
            // The host is polled and emptied after each datagram, so an answer can be compared
            // with the very datagram that caused it. Several at a time would blur which size is
            // the limit.
            host.Poll(now);
            for (const Datagram& a : host.TakeDatagrams()) {
                EXPECT_EQ(a.to, from);
                EXPECT_LE(a.bytes.size(), d.size());
                ++answered;
            }
        }
    }
    // Without this the test would also pass with a host that answers nothing at all, and the size
    // check would never have run.
    EXPECT_GT(answered, 0u);
    EXPECT_EQ(host.state(), Link::State::Listening);
}

TEST(NetLinkHandshake, AStrangerThatNeverEchoesHoldsNoSlotAndOneThatNeverSpeaksIsDropped) {
    Pair p;
    Side knocker(p.net, LinkRole::Joiner, At(66), 3);
    const Endpoint h[] = {p.host.port.self()};
    // The knocker knocks for ever and never echoes: its datagrams are knocks.
    std::vector<uint8_t> knock = Handshake(kKnock, 5);
    // Thirty knocks, 100 ms apart. Run(t + 99) leaves the clock at t + 100, which is the next
    // value of t. The knocks go straight through the port; the knocker's own link isn't woken yet.
    for (int64_t t = 0; t < 3000; t += 100) {
        p.net.now = t;
        knocker.port.Send(h[0], knock);
        p.Run(t + 99);
    }
    EXPECT_EQ(p.host.link.state(), Link::State::Listening);
    p.joiner.link.Knock(p.net.now, h);
    // 200 ms is ample: knock, cookie, join and accept take 20 ms each on this network, 80 ms
    // together.
    p.Run(p.net.now + 200);
    EXPECT_EQ(p.host.link.peer(), p.joiner.port.self());

    // A joiner that gets in and says nothing of a session is let go.
    p.joiner.heartbeatEvery = 0;
    // The wait for the first word began when the joiner got in, before this call, so running the
    // full kFirstWordMs from here must pass the limit. The reason is Silent, not Lost, because
    // this peer never sent session traffic.
    p.Run(p.net.now + kFirstWordMs);
    ASSERT_NE(p.host.Last(LinkEvent::Kind::Disconnected), nullptr);
    EXPECT_EQ(p.host.Last(LinkEvent::Kind::Disconnected)->reason, LinkReason::Silent);
    EXPECT_EQ(p.host.link.state(), Link::State::Listening);
    // The next player gets in.
    knocker.link.Knock(p.net.now, h);
    // Without heartbeats the new player would in time be dropped just as the joiner was.
    knocker.heartbeatEvery = 50;
    p.Run(p.net.now + 200, {&knocker});
    EXPECT_EQ(knocker.link.state(), Link::State::Connected);
    EXPECT_EQ(p.host.link.peer(), knocker.port.self());
}

TEST(NetLinkHandshake, AThirdPlayerIsToldTheHostIsBusy) {
    Pair p;
    // The heartbeats keep the pair connected, so the slot is really taken when the third player
    // knocks.
    p.host.heartbeatEvery = p.joiner.heartbeatEvery = 50;
    p.Connect();
    Side third(p.net, LinkRole::Joiner, At(3), 3);
    const Endpoint h[] = {p.host.port.self()};
    third.link.Knock(p.net.now, h);
    p.Run(p.net.now + 200, {&third});
    EXPECT_EQ(third.link.state(), Link::State::Closed);
    ASSERT_NE(third.Last(LinkEvent::Kind::Disconnected), nullptr);
    EXPECT_EQ(third.Last(LinkEvent::Kind::Disconnected)->reason, LinkReason::Busy);
    // The reason came in the host's refusal, so it counts as the peer's doing and not as a timeout
    // of the third player's own.
    EXPECT_TRUE(third.Last(LinkEvent::Kind::Disconnected)->byPeer);
    ASSERT_NE(p.host.Last(LinkEvent::Kind::TurnedAway), nullptr);
    EXPECT_EQ(p.host.Last(LinkEvent::Kind::TurnedAway)->peer, third.port.self());
    // The refusal is no larger than the knock it answers.
    for (const auto& d : p.net.sent[p.host.port.self()])
        if (d[0] == kRefuse) {
            EXPECT_LE(d.size(), 32u);
        }
    // The newcomer's knock must not disturb the connection that holds the slot.
    EXPECT_EQ(p.host.link.peer(), p.joiner.port.self());
}

// What a hostile host or a forger can send a knocking joiner: only the
// candidate's answers to this joiner's own nonce count.
TEST(NetLinkHandshake, AJoinerTakesOnlyAnswersToItsOwnKnock) {
    const Endpoint h = At(1);
    // `ownNonce` chooses between the joiner's real nonce and that nonce plus one. `after` and
    // `why` say what must follow; None means the datagram is ignored and no event is raised.
    struct Case {
        const char* name;
        Endpoint from;
        bool ownNonce;
        uint8_t type;
        uint16_t version;
        uint8_t reason; // of a refusal
        Link::State after;
        LinkReason why;
    };
    // Two of the refusals end the knocking. The one of another version carries the Busy reason,
    // yet must be reported as Protocol: the version is judged before the reason is believed. An
    // unknown reason such as 200 leaves the joiner knocking.
    const Case cases[] = {
        {"a cookie from a stranger", At(66), true, kCookie, kLinkVersion, 0, Link::State::Knocking,
         LinkReason::None},
        {"a cookie to another nonce", h, false, kCookie, kLinkVersion, 0, Link::State::Knocking,
         LinkReason::None},
        {"an accept before any cookie", h, true, kAccept, kLinkVersion, 0, Link::State::Knocking,
         LinkReason::None},
        {"a refusal to another nonce", h, false, kRefuse, kLinkVersion, 4, Link::State::Knocking,
         LinkReason::None},
        {"a refusal of a reason that is none", h, true, kRefuse, kLinkVersion, 200,
         Link::State::Knocking, LinkReason::None},
        {"busy", h, true, kRefuse, kLinkVersion, static_cast<uint8_t>(LinkReason::Busy),
         Link::State::Closed, LinkReason::Busy},
        {"a refusal of another version", h, true, kRefuse, kLinkVersion + 1,
         static_cast<uint8_t>(LinkReason::Busy), Link::State::Closed, LinkReason::Protocol},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Link joiner(LinkRole::Joiner, Secret(2));
        const Endpoint hs[] = {h};
        joiner.Knock(0, hs);
        joiner.Poll(0);
        // The nonce is the joiner's own choice, so it has to be read from the knock it really
        // sent, at bytes 7 to 10, low byte first.
        const std::vector<uint8_t> knock = joiner.TakeDatagrams().at(0).bytes;
        uint32_t nonce = 0;
        for (size_t i = 0; i < 4; ++i)
            nonce |= static_cast<uint32_t>(knock[7 + i]) << (8 * i);
        std::vector<uint8_t> d =
            Handshake(c.type, c.ownNonce ? nonce : nonce + 1, 42, 32, c.version);
        // A refusal carries its reason in byte 11, where other handshakes begin their cookie.
        // Handshake has put the 42 there, so a refusal must have it overwritten; the other types
        // keep it.
        d[11] = c.type == kRefuse ? c.reason : d[11];
        joiner.Receive(10, c.from, d);
        EXPECT_EQ(joiner.state(), c.after);
        const std::vector<LinkEvent> events = joiner.TakeEvents();
        if (c.why == LinkReason::None) {
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].reason, c.why);
        }
    }
    EXPECT_EQ(LinkReasonText(LinkReason::Protocol),
              "protocol mismatch: the other side speaks another network protocol");
}

// ---- Delivery ----

TEST(NetLinkDelivery, ReliablePacketsArriveOnceAndInOrderThroughThirtyPercentLoss) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        // Each way loses 30 percent and takes 40 to 100 ms, so datagrams both vanish and overtake
        // each other, acknowledgements included.
        Pair p(0.3, 40, 60, seed);
        p.host.heartbeatEvery = p.joiner.heartbeatEvery = 50;
        p.Connect();
        std::vector<std::vector<uint8_t>> sent;
        // Now and then two at once, one as large as can be, and at the end more
        // at once than the peer keeps ahead of a lost one.
        for (int i = 0; i < 60 + 2 * kWindow; ++i) {
            // The payload repeats the low byte of i, so a swapped or doubled packet shows up in
            // the comparison. Every seventh packet is as large as the link allows.
            std::vector<uint8_t> m(i % 7 == 0 ? Link::kMaxPayload : 20, static_cast<uint8_t>(i));
            ASSERT_TRUE(p.host.link.Send(p.net.now, m, Delivery::Reliable));
            sent.push_back(m);
            // The clock stands still after each i divisible by 3, so packets 3 and 4, for example,
            // are sent in the same millisecond. From 60 on it doesn't move at all, and 2 * kWindow
            // packets are queued in one burst.
            if (i % 3 != 0 && i < 60)
                p.Run(p.net.now + 37);
        }
        p.Run(p.net.now + 5000);
        // The lengths are compared first. The contents then go through EXPECT_TRUE, so that a
        // failure doesn't print the whole of both lists.
        ASSERT_EQ(p.joiner.packets.size(), sent.size());
        EXPECT_TRUE(p.joiner.packets == sent);
        EXPECT_TRUE(p.host.link.Settled());
        // Proves that losses really hit reliable packets; without a resend the run would say
        // nothing about recovery.
        EXPECT_GT(p.host.link.stats().resent, 0u);
        EXPECT_EQ(p.host.Count(LinkEvent::Kind::Disconnected), 0u);
    }
}

// Neither side has heartbeats in this test, so a datagram counted below comes from the sends made
// here and not from background traffic.
TEST(NetLinkDelivery, AcknowledgementsAndRidersWaitForTheNextDatagram) {
    Pair p;
    p.Connect();
    const Endpoint j = p.joiner.port.self();
    auto sentBy = [&](const Endpoint& e) { return p.net.sent[e].size(); };
    const uint8_t pong[] = {'p'}, beat[] = {'b'};

    // A rider alone waits its time, then goes.
    size_t before = sentBy(j);
    // Sent at T, the rider must still be held at the wake of T + kRideWaitMs - 1. That run leaves
    // the clock at T + kRideWaitMs, and the next one must let it go.
    p.joiner.link.Send(p.net.now, pong, Delivery::Rider);
    p.Run(p.net.now + kRideWaitMs - 1);
    EXPECT_EQ(sentBy(j), before);
    p.Run(p.net.now + 1);
    EXPECT_EQ(sentBy(j), before + 1);

    // A rider and an acknowledgement go with the next packet, in one datagram.
    const uint8_t welcome[] = {'w'};
    p.host.link.Send(p.net.now, welcome, Delivery::Reliable);
    p.Run(p.net.now + 25); // the welcome has arrived and is owed an acknowledgement
    ASSERT_EQ(p.joiner.packets.size(), 1u);
    before = sentBy(j);
    // By now the acknowledgement of the welcome has been owed for some milliseconds. Neither it
    // nor the new rider may cause a datagram in the next 20 ms.
    p.joiner.link.Send(p.net.now, pong, Delivery::Rider);
    p.Run(p.net.now + 20);
    EXPECT_EQ(sentBy(j), before);
    p.joiner.link.Send(p.net.now, beat, Delivery::Unreliable);
    p.Run(p.net.now + 100);
    ASSERT_EQ(sentBy(j), before + 1);
    const std::vector<uint8_t>& d = p.net.sent[j].back();
    // Each small frame is one byte of kind, two of length and one of payload. The acknowledgement
    // adds nothing to the size, because it has its place in the header.
    EXPECT_EQ(d.size(),
              kDataHeader + 4u + 4u); // the header with its acknowledgement, two small frames
    EXPECT_TRUE(p.host.link.Settled());
    EXPECT_EQ(p.host.packets.back(), std::vector<uint8_t>{'b'});
}

// ---- Liveness ----

TEST(NetLinkLiveness, OnlySessionTrafficKeepsThePeer) {
    struct Case {
        const char* name;
        int64_t every;  // the joiner sends this often, 0: never
        Delivery as;    // as what
        LinkReason why; // what the host ends with, None: nothing
    };
    // What counts is traffic of the session itself, reliable or not. Riders don't count, and the
    // last row shows that acknowledgements don't either: the joiner sends those while its own
    // heartbeats are off.
    const Case cases[] = {
        {"heartbeats", 50, Delivery::Unreliable, LinkReason::None},
        {"reliable heartbeats", 200, Delivery::Reliable, LinkReason::None},
        {"pongs alone", 50, Delivery::Rider, LinkReason::Silent},
        {"nothing", 0, Delivery::Unreliable, LinkReason::Silent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        p.joiner.heartbeatEvery = c.every;
        p.joiner.heartbeatAs = c.as;
        // The host's own reliable packets are acknowledged all along.
        p.host.heartbeatEvery = 100;
        p.host.heartbeatAs = Delivery::Reliable;
        p.Connect();
        // Forty seconds must be longer than the host's patience for the silent rows, and in the
        // other rows must pass without a disconnect.
        p.Run(p.net.now + 40000);
        const LinkEvent* gone = p.host.Last(LinkEvent::Kind::Disconnected);
        if (c.why == LinkReason::None) {
            EXPECT_EQ(gone, nullptr);
            continue;
        }
        ASSERT_NE(gone, nullptr);
        EXPECT_EQ(gone->reason, c.why);
        // The joiner is told why (and had heard the host all along).
        ASSERT_NE(p.joiner.Last(LinkEvent::Kind::Disconnected), nullptr);
        // The host's goodbye carries its own reason, so both sides report the same one; only the
        // joiner's is marked as coming from the peer.
        EXPECT_EQ(p.joiner.Last(LinkEvent::Kind::Disconnected)->reason, c.why);
        EXPECT_TRUE(p.joiner.Last(LinkEvent::Kind::Disconnected)->byPeer);
    }
}

// Unlike the silent joiner above, this one has sent session traffic for two seconds before it
// stops, so the host must report Lost and not Silent.
TEST(NetLinkLiveness, APeerThatFallsSilentIsLost) {
    Pair p;
    p.host.heartbeatEvery = p.joiner.heartbeatEvery = 50;
    p.Connect();
    p.Run(p.net.now + 2000);
    const int64_t quiet = p.net.now;
    p.joiner.heartbeatEvery = 0;
    // The last heartbeat left before `quiet` and arrives within 20 ms, so the silence limit runs
    // out before the 100 ms of slack are used up.
    p.Run(quiet + kSilenceMs + 100);
    const LinkEvent* gone = p.host.Last(LinkEvent::Kind::Disconnected);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->reason, LinkReason::Lost);
    EXPECT_EQ(LinkReasonText(gone->reason), "connection lost");
    EXPECT_EQ(p.host.link.state(), Link::State::Listening);
}

// ---- Limits ----

// The peer's datagrams past a limit, forged from one it really sent.
TEST(NetLinkLimits, APeerBreakingALimitIsDroppedWithItsReason) {
    struct Case {
        const char* name;
        // Datagrams sent in one second, made from a real one of the joiner's.
        std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint8_t>& real)> make;
        LinkReason why; // None: the peer stays
    };
    auto copies = [](std::vector<uint8_t> d, size_t n) {
        return std::vector<std::vector<uint8_t>>(n, d);
    };
    // Builds a datagram of exactly `size` bytes: the real header with its valid token, one frame
    // of kind 1, its length in two bytes, and filler. For size 100 the length is 100 - 11 - 3 =
    // 86. The size must be at least 14, or the subtraction wraps.
    auto sized = [](std::vector<uint8_t> d, size_t size) {
        d.resize(kDataHeader);
        d.push_back(1);
        const size_t n = size - kDataHeader - 3;
        d.push_back(static_cast<uint8_t>(n));
        d.push_back(static_cast<uint8_t>(n >> 8));
        d.resize(size, 'x');
        return d;
    };
    // The first row stays 30 under the limit to leave room for the joiner's own heartbeats, about
    // twenty a second, which the host counts too.
    const std::vector<Case> cases = {
        {"datagrams at the rate allowed",
         [&](const auto& real) { return copies(real, kMaxDatagramsPerSecond - 30); },
         LinkReason::None},
        {"more datagrams a second than allowed",
         [&](const auto& real) { return copies(real, 2 * kMaxDatagramsPerSecond + 1); },
         LinkReason::Flood},
        {"more bytes a second than allowed",
         [&](const auto& real) {
             return copies(sized(real, kMaxDatagram), 2 * (kMaxBytesPerSecond / kMaxDatagram) + 1);
         },
         LinkReason::Flood},
        {"a datagram as large as allowed",
         [&](const auto& real) { return copies(sized(real, kMaxDatagram), 1); }, LinkReason::None},
        {"a datagram too large",
         [&](const auto& real) { return copies(sized(real, kMaxDatagram + 1), 1); },
         LinkReason::TooLarge},
        {"a frame of no kind",
         [&](const auto& real) {
             auto d = real;
             d.resize(kDataHeader);
             d.insert(d.end(), {9, 0, 0});
             return copies(d, 1);
         },
         LinkReason::Malformed},
        {"a frame longer than its datagram",
         [&](const auto& real) {
             // The frame announces 86 bytes, but after the cut to 99 the datagram holds 85 of
             // them.
             auto d = sized(real, 100);
             d.resize(99);
             return copies(d, 1);
         },
         LinkReason::Malformed},
        {"a header cut short",
         [&](const auto& real) {
             return copies({real.begin(), real.begin() + kDataHeader - 1}, 1);
         },
         LinkReason::Malformed},
        {"a flood under another token",
         [&](const auto& real) {
             // Flips one bit of the token, which begins at byte 1. Such datagrams don't belong to
             // the connection, so they must not be charged to the peer: otherwise a forger could
             // get an honest player dropped.
             auto d = real;
             d[1] ^= 0x40;
             return copies(d, 5000);
         },
         LinkReason::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        p.host.heartbeatEvery = p.joiner.heartbeatEvery = 50;
        p.Connect();
        p.Run(p.net.now + 1000);
        // Takes the last datagram of the joiner that is longer than a bare header, so it has a
        // valid token and at least one frame to build on.
        std::vector<uint8_t> real;
        for (const auto& d : p.net.sent[p.joiner.port.self()])
            if (d[0] == kData && d.size() > kDataHeader)
                real = d;
        ASSERT_FALSE(real.empty());
        // Spread over 900 ms, from the joiner's endpoint: twice a limit breaks
        // it in some second however the seconds fall.
        const std::vector<std::vector<uint8_t>> flood = c.make(real);
        const int64_t start = p.net.now;
        for (size_t i = 0; i < flood.size();) {
            const int64_t t = p.net.now;
            // Datagram i is due i * 900 / size ms after the start. Of 5000 copies, number 50 goes
            // at 9 ms; a single one goes at once. They are sent through the port, past the
            // joiner's link, which would not send such things itself.
            for (; i < flood.size() && static_cast<int64_t>(i * 900 / flood.size()) <= t - start;
                 ++i)
                p.joiner.port.Send(p.host.port.self(), flood[i]);
            p.Run(t); // one wake of each; the clock moves on
        }
        // Leaves time for the last datagram to reach the host and for its goodbye to travel back,
        // 20 ms each way.
        p.Run(p.net.now + 100);
        const LinkEvent* gone = p.host.Last(LinkEvent::Kind::Disconnected);
        if (c.why == LinkReason::None) {
            EXPECT_EQ(gone, nullptr);
            EXPECT_EQ(p.host.link.state(), Link::State::Connected);
            continue;
        }
        ASSERT_NE(gone, nullptr);
        EXPECT_EQ(gone->reason, c.why);
        // The host made this decision itself; the joiner is the one that learns of it from its
        // peer.
        EXPECT_FALSE(gone->byPeer);
        EXPECT_EQ(p.host.link.state(), Link::State::Listening);
        // The peer is told why.
        ASSERT_NE(p.joiner.Last(LinkEvent::Kind::Disconnected), nullptr);
        EXPECT_EQ(p.joiner.Last(LinkEvent::Kind::Disconnected)->reason, c.why);
    }
}

TEST(NetLinkLimits, APeerThatNeverAcknowledgesIsDroppedOnceTooMuchWaits) {
    Pair ok;
    ok.host.heartbeatEvery = ok.joiner.heartbeatEvery = 50;
    ok.Connect();
    // From here the host hears nothing more, so nothing is acknowledged.
    const std::vector<uint8_t> end(400, 'e');
    size_t sent = 0;
    // The host's link is driven by hand from here: its datagrams are thrown away and the joiner is
    // never woken. The bound of 1000 ends the loop if no limit takes effect.
    while (ok.host.link.state() == Link::State::Connected && sent < 1000) {
        // Only accepted packets are counted, since Send may refuse the one that would pass the
        // limit.
        if (ok.host.link.Send(ok.net.now, end, Delivery::Reliable))
            ++sent;
        ok.host.link.Poll(ok.net.now);
        (void)ok.host.link.TakeDatagrams();
        ok.net.now += 5;
    }
    // Each packet counts as its 400 bytes plus 5 of framing, so the host accepts as many whole
    // packets of 405 bytes as fit under the limit.
    EXPECT_EQ(sent, kMaxUnackedBytes / (end.size() + 5));
    const std::vector<LinkEvent> events = ok.host.link.TakeEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().reason, LinkReason::Stalled);
}

TEST(NetLinkLimits, StrangersHandshakesAreAnsweredAtMostAtTheirRate) {
    Link host(LinkRole::Host, Secret(1));
    size_t answers = 0;
    // Twenty thousand knocks within one second, 0 to 999 ms. The port changes with the clock, so
    // each comes from a new endpoint and a limit kept per sender would not hold them back.
    for (int64_t now = 0; now < 1000; ++now) {
        for (int i = 0; i < 20; ++i)
            host.Receive(now, At(static_cast<uint8_t>(i), static_cast<uint16_t>(now)),
                         Handshake(kKnock, static_cast<uint32_t>(i)));
        host.Poll(now);
        answers += host.TakeDatagrams().size();
    }
    // Equality, not just an upper bound: the host must also use its whole allowance, or honest
    // players would be turned off too early.
    EXPECT_EQ(answers, static_cast<size_t>(kMaxHandshakesPerSecond));
}

TEST(NetLinkLimits, AWakeTakesABoundedNumberOfDatagramsAndTheRestWaitInThePipe) {
    // No delay and a clock that stays at 0: the entire flood is due at once, so what limits a wake
    // is the link's room and not the arrival times.
    VirtualNet net(0, 0, 0, 1);
    VirtualNet::Port attacker(net, At(66)), hostPort(net, At(1));
    Link host(LinkRole::Host, Secret(1));
    // Three full wakes and a rest of 5, so that the fourth wake empties the pipe with room to
    // spare.
    const size_t flood = 3 * kMaxDatagramsPerWake + 5;
    for (size_t i = 0; i < flood; ++i)
        attacker.Send(At(1), std::vector<uint8_t>(kMaxDatagram, 0xee));
    for (int wake = 0; wake < 4; ++wake) {
        TakeFromPipe(host, hostPort, 0);
        EXPECT_EQ(host.Room(), wake < 3 ? 0u : kMaxDatagramsPerWake - 5);
        // With K for the limit per wake, 2K + 5, K + 5 and 5 datagrams are left after the first
        // three wakes, and none after the fourth.
        EXPECT_EQ(net.Waiting(At(1)), wake < 3 ? flood - (wake + 1) * kMaxDatagramsPerWake : 0u);
        // A datagram offered past the room is not looked at.
        if (wake == 0) {
            EXPECT_FALSE(host.Receive(0, At(66), std::vector<uint8_t>{kKnock}));
        }
        host.Poll(0);
        // While the pipe may hold more, the caller is asked back at once.
        EXPECT_EQ(host.NextWake(0), wake < 3 ? std::optional<int64_t>(0) : std::nullopt);
        // Poll ends the wake and restores the full room; without it the next TakeFromPipe could
        // take nothing.
        EXPECT_EQ(host.Room(), kMaxDatagramsPerWake);
    }
    EXPECT_EQ(host.stats().datagramsIn, flood);
    // The one datagram offered past the room is counted here and not in datagramsIn, which is why
    // that total equals the flood exactly.
    EXPECT_EQ(host.stats().deferred, 1u);
    EXPECT_EQ(host.stats().ignored, flood);
}

} // namespace
