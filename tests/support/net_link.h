// Two network sessions joined by a simulated network on one virtual clock: each
// packet is delayed, may be lost, doubled or overtaken; reliable packets arrive
// once and in order, late as a retransmission makes them; a blackout drops or
// holds everything; a side can be stopped (it runs nothing, and what arrives
// for it waits) or killed (stopped for good), one side's sending can go dark
// for good, and the joiner's clock can run fast or slow. Inputs come from a
// list of (time, side, what) events; every input a side sends is kept.
#pragma once

#include "frame/frame.h"
#include "game/wiring.h"
#include "model/form.h"
#include "model/keys.h"
#include "net/session.h"
#include "support/net_probe.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace mofuron::test {

struct NetConditions {
    int64_t delayMs = 20; // one way, least
    int64_t jitterMs = 0; // plus up to this much more
    double loss = 0;      // of unreliable packets
    double duplicate = 0; // of unreliable packets
    int64_t blackoutAt = -1, blackoutMs = 0;
    int stoppedSide = -1; // 0 host, 1 joiner
    int64_t stoppedAt = -1, stoppedMs = 0;
    uint32_t seed = 1;
    int64_t driftPpm = 0; // the joiner's clock runs this much fast (or slow)
    std::vector<std::pair<int64_t, int64_t>> moreBlackouts = {}; // (at, ms)
    int darkSide = -1; // from darkAt on, nothing this side sends arrives
    int64_t darkAt = -1;
};

struct NetEvent {
    enum class Kind { Down, Up, Click, Leave, Diverge };
    int64_t t; // virtual time
    int side;  // 0 host, 1 joiner
    Kind kind;
    int code = 0;
    ItemId item = ItemId::モード選択;
    // A click made on the screen shown this long before it (0: the one shown).
    int64_t sawMsBefore = 0;
};

struct NetSide {
    NetSide(net::Role role, const net::SessionOptions& o, int64_t monoBase, int64_t ppm = 0)
        : frame(form, GameHandlers()), base(monoBase), driftPpm(ppm),
          session(role, form, frame, o, monoBase) {}
    Form1 form;
    Frame frame;
    int64_t base; // this side's monotonic clock reads base at virtual time 0
    int64_t driftPpm;
    net::Session session;
    std::string record;
    std::vector<net::Session::Notice> notices;
    std::vector<uint16_t> screens; // the screen shown at each virtual time
    // The inputs this side sent, by number (from 1), and the key-downs its
    // player made while the session ran.
    std::vector<net::Input> sent;
    int64_t keyDownsMade = 0;
    int64_t Mono(int64_t t) const { return base + t + t * driftPpm / 1'000'000; }
};

class NetLink {
  public:
    NetLink(const net::SessionOptions& options, NetConditions c) : c_(c), rng_(c.seed) {
        // The two machines' clocks have nothing in common.
        sides_[0] = std::make_unique<NetSide>(net::Role::Host, options, 1'000'000);
        sides_[1] = std::make_unique<NetSide>(net::Role::Joiner, options, 37'123'457, c.driftPpm);
    }

    NetSide& host() { return *sides_[0]; }
    NetSide& joiner() { return *sides_[1]; }
    NetSide& side(int i) { return *sides_[static_cast<size_t>(i)]; }
    int64_t now() const { return t_; }
    int64_t packetsLost() const { return lost_; }
    // The session messages' bytes a side sent (without any transport's headers).
    int64_t BytesSent(int side) const { return bytes_[side]; }

    bool Stopped(int side, int64_t t) const {
        return side == c_.stoppedSide && t >= c_.stoppedAt && t < c_.stoppedAt + c_.stoppedMs;
    }

    // Connects, then runs the events and the network until the virtual time
    // `until`, a millisecond at a time.
    void Run(std::vector<NetEvent> events, int64_t until) {
        std::stable_sort(events.begin(), events.end(),
                         [](const NetEvent& a, const NetEvent& b) { return a.t < b.t; });
        // Events before this run's start ran in an earlier one.
        size_t next = 0;
        while (next < events.size() && events[next].t < t_)
            ++next;
        if (t_ == 0)
            joiner().session.Connected(joiner().Mono(0));
        for (; t_ <= until; ++t_) {
            for (int s = 0; s < 2; ++s) {
                if (Stopped(s, t_))
                    continue;
                NetSide& me = side(s);
                const int64_t mono = me.Mono(t_);
                Deliver(s, mono);
                for (size_t i = next; i < events.size() && events[i].t <= t_; ++i) {
                    if (events[i].side == s)
                        Handle(me, events[i], mono);
                }
                // As the window's timer would: at the time the session asked for.
                if (const auto wake = me.session.NextWake(mono); wake && mono >= *wake)
                    me.session.Poll(mono);
                Collect(s);
            }
            for (int s = 0; s < 2; ++s)
                side(s).screens.resize(static_cast<size_t>(t_ + 1), side(s).session.screen());
            while (next < events.size() && events[next].t <= t_)
                ++next;
        }
    }

  private:
    struct InFlight {
        int64_t at; // virtual time of arrival
        int to;
        std::vector<uint8_t> bytes;
        uint64_t order;
    };

    void Handle(NetSide& me, const NetEvent& e, int64_t mono) {
        switch (e.kind) {
        case NetEvent::Kind::Down:
            if (me.session.phase() == net::Session::Phase::Running && e.code != 0)
                ++me.keyDownsMade;
            me.session.KeyDown(mono, e.code);
            break;
        case NetEvent::Kind::Up:
            me.session.KeyUp(mono, e.code);
            break;
        case NetEvent::Kind::Click: {
            std::optional<uint16_t> seen;
            if (e.sawMsBefore > 0)
                seen = me.screens.at(static_cast<size_t>(e.t - e.sawMsBefore));
            if (me.session.Click(mono, e.item, seen) == net::Session::ClickResult::Quits)
                me.session.Leave(mono);
            break;
        }
        case NetEvent::Kind::Leave:
            me.session.Leave(mono);
            break;
        case NetEvent::Kind::Diverge:
            net::SessionProbe::Diverge(me.session, [](Form1& f) { f.Score_1P.Caption = "9"; });
            break;
        }
    }

    void Deliver(int s, int64_t mono) {
        // In order of arrival; a stopped side finds everything waiting.
        std::vector<InFlight> due;
        for (auto it = flight_.begin(); it != flight_.end();) {
            if (it->to == s && it->at <= t_) {
                due.push_back(std::move(*it));
                it = flight_.erase(it);
            } else {
                ++it;
            }
        }
        std::sort(due.begin(), due.end(), [](const InFlight& a, const InFlight& b) {
            return a.at != b.at ? a.at < b.at : a.order < b.order;
        });
        for (const InFlight& p : due)
            side(s).session.Receive(mono, p.bytes);
    }

    bool InBlackout(int64_t t) const {
        if (c_.blackoutAt >= 0 && t >= c_.blackoutAt && t < c_.blackoutAt + c_.blackoutMs)
            return true;
        return std::any_of(c_.moreBlackouts.begin(), c_.moreBlackouts.end(),
                           [t](const auto& b) { return t >= b.first && t < b.first + b.second; });
    }
    // The end of the blackout at t (blackouts may follow each other).
    int64_t BlackoutEnd(int64_t t) const {
        while (InBlackout(t))
            ++t;
        return t;
    }

    void Keep(NetSide& me, const std::vector<uint8_t>& bytes) {
        const net::Message m = net::Decode(bytes);
        const auto* hb = std::get_if<net::Heartbeat>(&m);
        if (!hb)
            return;
        for (size_t i = 0; i < hb->inputs.size(); ++i) {
            if (hb->firstSeq + i == me.sent.size() + 1)
                me.sent.push_back(hb->inputs[i]);
        }
    }

    void Collect(int s) {
        NetSide& me = side(s);
        me.record += me.session.TakeRecord();
        for (auto& n : me.session.TakeNotices())
            me.notices.push_back(std::move(n));
        const int to = 1 - s;
        for (net::Packet& p : me.session.TakeOutgoing()) {
            bytes_[s] += static_cast<int64_t>(p.bytes.size());
            Keep(me, p.bytes);
            if (s == c_.darkSide && t_ >= c_.darkAt) {
                ++lost_;
                continue;
            }
            std::uniform_int_distribution<int64_t> jitter(0, c_.jitterMs);
            int64_t at = t_ + c_.delayMs + jitter(rng_);
            if (p.reliable) {
                // Retransmitted until it gets through, then handed over in order.
                at = std::max(at, BlackoutEnd(t_) + c_.delayMs);
                if (InBlackout(at))
                    at = BlackoutEnd(at) + c_.delayMs;
                while (chance_(rng_) < c_.loss)
                    at += 2 * c_.delayMs + 50;
                at = std::max(at, lastReliable_[to]);
                lastReliable_[to] = at;
                flight_.push_back({at, to, std::move(p.bytes), order_++});
                continue;
            }
            if (InBlackout(t_) || InBlackout(at) || chance_(rng_) < c_.loss) {
                ++lost_;
                continue;
            }
            if (chance_(rng_) < c_.duplicate)
                flight_.push_back({at + jitter(rng_), to, p.bytes, order_++});
            flight_.push_back({at, to, std::move(p.bytes), order_++});
        }
    }

    NetConditions c_;
    std::mt19937 rng_;
    std::uniform_real_distribution<double> chance_{0.0, 1.0};
    std::unique_ptr<NetSide> sides_[2];
    std::vector<InFlight> flight_;
    int64_t lastReliable_[2] = {0, 0};
    int64_t t_ = 0;
    uint64_t order_ = 0;
    int64_t lost_ = 0;
    int64_t bytes_[2] = {0, 0};
};

// A duel from the title: the host starts it, then both players walk and blow
// for `seconds`, each with its own habits.
inline std::vector<NetEvent> Duel(int64_t start, int64_t seconds, uint32_t seed) {
    std::vector<NetEvent> ev;
    ev.push_back({start, 0, NetEvent::Kind::Click, 0, ItemId::二人用});
    std::mt19937 rng(seed);
    const int keys[2][3] = {{vk::Left, vk::Right, vk::Space},
                            {vk::Numpad2, vk::Numpad3, vk::Numpad1}};
    for (int s = 0; s < 2; ++s) {
        int64_t t = start + 200 + s * 7;
        while (t < start + seconds * 1000) {
            const int key = keys[s][rng() % 3];
            const int64_t hold = 40 + rng() % 700;
            ev.push_back({t, s, NetEvent::Kind::Down, key});
            // A held key repeats, as a keyboard does.
            for (int64_t r = t + RepeatDelayMs; r < t + hold; r += RepeatIntervalMs)
                ev.push_back({r, s, NetEvent::Kind::Down, key});
            ev.push_back({t + hold, s, NetEvent::Kind::Up, key});
            t += hold + 1 + rng() % 300;
        }
    }
    return ev;
}

} // namespace mofuron::test
