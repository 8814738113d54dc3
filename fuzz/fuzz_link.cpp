// libFuzzer entry for the connection layer: a host and a joiner on one virtual
// clock, joined by a path that the bytes make lossy, and an attacker that the
// bytes drive: handshakes from strangers, forged and mutated datagrams to both
// sides (from their peer's endpoint too), floods, honest traffic, closes and
// new knocks. Whatever comes, neither side may crash, answer a stranger with
// more than it sent, hold two peers, send a datagram over the limit, take more
// than a wake's room or ask to be woken in the past.
#include "net/link.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <span>
#include <vector>

namespace {

using namespace mofuron::net;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

LinkSecret Secret(uint8_t seed) {
    LinkSecret s{};
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint8_t>(seed + 13 * i);
    return s;
}

struct Flight {
    int64_t at;
    Endpoint from, to;
    std::vector<uint8_t> bytes;
};

struct Side {
    Side(LinkRole role, uint8_t seed, Endpoint at) : link(role, Secret(seed)), self(at) {}
    Link link;
    Endpoint self;
    bool connected = false;
    std::vector<uint8_t> lastSent; // its last datagram on the path, for forgeries
};

class Bytes {
  public:
    explicit Bytes(std::span<const uint8_t> b) : b_(b) {}
    bool more() const { return at_ < b_.size(); }
    uint8_t next() { return at_ < b_.size() ? b_[at_++] : 0; }
    std::vector<uint8_t> piece() {
        size_t n = next();
        n = n * 8 + next() % 8; // up to 2047 bytes
        n = std::min(n, b_.size() - at_);
        std::vector<uint8_t> p(b_.begin() + static_cast<std::ptrdiff_t>(at_),
                               b_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        return p;
    }

  private:
    std::span<const uint8_t> b_;
    size_t at_ = 0;
};

// Hands a side one datagram, checking what it answers a stranger with.
void Hand(Side& s, int64_t now, const Endpoint& from, std::span<const uint8_t> d,
          std::deque<Flight>& path) {
    const size_t room = s.link.Room();
    const Endpoint peer = s.link.peer();
    const bool taken = s.link.Receive(now, from, d);
    if (taken != (room > 0) || (taken && s.link.Room() != room - 1))
        Fail("a wake took more than its room");
    for (Datagram& out : s.link.TakeDatagrams()) {
        if (out.bytes.size() > kMaxDatagram)
            Fail("a datagram over the limit");
        if (!(peer.valid() && out.to == peer) && out.bytes.size() > d.size())
            Fail("a stranger was answered with more than it sent");
        path.push_back({now + 5, s.self, out.to, std::move(out.bytes)});
    }
}

void Wake(Side& s, int64_t now, std::deque<Flight>& path, bool lose) {
    s.link.Poll(now);
    if (s.link.Room() != kMaxDatagramsPerWake)
        Fail("a wake did not refill the room");
    for (Datagram& out : s.link.TakeDatagrams()) {
        if (out.bytes.size() > kMaxDatagram)
            Fail("a datagram over the limit");
        s.lastSent = out.bytes;
        if (!lose)
            path.push_back({now + 5, s.self, out.to, std::move(out.bytes)});
    }
    for (const LinkEvent& e : s.link.TakeEvents()) {
        if (e.kind == LinkEvent::Kind::Connected) {
            if (s.connected)
                Fail("a second peer while one is connected");
            s.connected = true;
        } else if (e.kind == LinkEvent::Kind::Disconnected) {
            s.connected = false;
        } else if (e.kind == LinkEvent::Kind::Packet && e.bytes.size() > Link::kMaxPayload) {
            Fail("a packet over the limit");
        }
    }
    if (s.connected != (s.link.state() == Link::State::Connected))
        Fail("the events and the state disagree");
    if (const auto at = s.link.NextWake(now); at && *at < now)
        Fail("a wake asked for in the past");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in({data, size});
    Side host(LinkRole::Host, 1, Endpoint::V4({10, 0, 0, 1}, 47650));
    Side joiner(LinkRole::Joiner, 2,
                Endpoint::V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 50000));
    const Endpoint candidates[] = {host.self, Endpoint::V4({10, 0, 0, 9}, 47650)};
    std::deque<Flight> path;
    int64_t now = 1000;
    joiner.link.Knock(now, candidates);
    bool lose = false;
    std::vector<uint8_t> last; // the attacker's last datagram
    Endpoint lastFrom, lastTo;

    auto inject = [&](const Endpoint& from, const Endpoint& to, std::vector<uint8_t> d) {
        Side& s = to == host.self ? host : joiner;
        Hand(s, now, from, d, path);
        last = std::move(d);
        lastFrom = from;
        lastTo = to;
    };
    auto forged = [&](const std::vector<uint8_t>& real) {
        std::vector<uint8_t> d = real;
        const uint8_t at = in.next(), value = in.next();
        if (!d.empty())
            d[at % d.size()] = value;
        if (in.next() & 1)
            d.resize(in.next() * 8u);
        return d;
    };

    for (int step = 0; in.more() && step < 4000; ++step) {
        const uint8_t op = in.next();
        const Endpoint stranger = Endpoint::V4({192, 0, 2, in.next()}, 40000);
        switch (op % 10) {
        case 0: // time passes
            now += in.next() * 4;
            break;
        case 1: // a stranger to the host
            inject(stranger, host.self, in.piece());
            break;
        case 2: // a forgery of the joiner's last datagram, from its endpoint
            inject(joiner.self, host.self, forged(joiner.lastSent));
            break;
        case 3: // a forgery of the host's last datagram, to the joiner
            inject(host.self, joiner.self, forged(host.lastSent));
            break;
        case 4: // anything to the joiner from a stranger or the host's endpoint
            inject(in.next() & 1 ? host.self : stranger, joiner.self, in.piece());
            break;
        case 5: { // a flood of the last
            const int n = in.next() * 4;
            for (int i = 0; i < n && !last.empty(); ++i)
                inject(lastFrom, lastTo, last);
            break;
        }
        case 6: { // honest traffic
            Side& s = in.next() & 1 ? host : joiner;
            const auto d = static_cast<Delivery>(in.next() % 3);
            (void)s.link.Send(now, in.piece(), d);
            break;
        }
        case 7: // the path loses or carries
            lose = in.next() & 1;
            break;
        case 8: // a close, or a new knock
            if (in.next() & 1) {
                Side& s = in.next() & 1 ? host : joiner;
                // Any byte, also one that names no reason.
                s.link.Close(static_cast<LinkReason>(in.next() % 12));
                s.connected = false;
            } else {
                joiner.link.Knock(now, candidates);
            }
            break;
        default: // the honest path delivers what is due
            break;
        }
        while (!path.empty() && path.front().at <= now) {
            Flight f = std::move(path.front());
            path.pop_front();
            Side* to = f.to == host.self ? &host : f.to == joiner.self ? &joiner : nullptr;
            if (to)
                Hand(*to, now, f.from, f.bytes, path);
        }
        Wake(host, now, path, lose);
        Wake(joiner, now, path, lose);
        now += 1;
    }
    return 0;
}
