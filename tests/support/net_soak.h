// A randomized soak of network sessions in virtual time: from a seed, a link
// (round trips 0-400 ms, jitter, loss up to 25 %, duplicates, reordering,
// blackouts, stalls, clock drift), two players (walking, serving, storming keys,
// clicking menus) and an end (a leave, a quit race, a kill, a lost link, one
// side gone dark). Each record is checked against the inputs both players
// really sent: identical to the model's when the session ended orderly, a
// prefix of it when it was lost; every key-down a player made while the session
// ran was sent. The model merges the two sides' inputs in the agreed order and
// applies them to a fresh game, dropping what the rules drop.
#pragma once

#include "net/timeline.h"
#include "support/net_link.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace mofuron::test {

struct SoakScenario {
    uint32_t seed;
    NetConditions c;
    std::vector<NetEvent> ev;
    int64_t endAt; // when the end begins
    int end;       // an EndKind
    int64_t until; // the virtual time the run stops at, at the latest
};

enum SoakEnd { kLeave, kQuitRace, kKill, kLost, kDark, kSoakEnds };
inline const char* const kSoakEndNames[] = {"leave", "quit race", "kill", "lost", "one-way dark"};

inline SoakScenario MakeSoak(uint32_t seed) {
    std::mt19937 rng(seed);
    const auto pick = [&rng](int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
    };
    const auto chance = [&rng](double p) {
        return std::uniform_real_distribution<>(0, 1)(rng) < p;
    };
    SoakScenario s{.seed = seed, .c = {}, .ev = {}, .endAt = 0, .end = 0, .until = 0};
    NetConditions& c = s.c;
    const int64_t rtt = pick(0, 400);
    c.delayMs = rtt / 2;
    c.jitterMs = chance(0.7) ? pick(0, 80) : 0; // beyond the least delay: reordering
    c.loss = chance(0.8) ? static_cast<double>(pick(0, 25)) / 100.0 : 0;
    c.duplicate = chance(0.5) ? static_cast<double>(pick(0, 10)) / 100.0 : 0;
    c.seed = seed * 7919u + 1;
    c.driftPpm = pick(-2000, 2000);
    const int64_t length = pick(8, 90) * 1000; // of play before the end
    if (chance(0.4)) {
        c.blackoutAt = pick(2000, length);
        c.blackoutMs = pick(100, 3000);
    }
    if (chance(0.3))
        c.moreBlackouts.push_back({pick(2000, length), pick(50, 1500)});
    if (chance(0.4)) {
        c.stoppedSide = static_cast<int>(pick(0, 1));
        c.stoppedAt = pick(2000, length);
        c.stoppedMs = pick(50, 3000);
    }

    // The host (or now and then the joiner) starts a match; both play.
    std::vector<NetEvent>& ev = s.ev;
    const int64_t start = pick(100, 1500);
    ev.push_back({start, chance(0.85) ? 0 : 1, NetEvent::Kind::Click, 0, ItemId::二人用});
    const int keys[] = {vk::Left, vk::Right, vk::Space, vk::Numpad1, vk::Numpad2, vk::Numpad3};
    for (int side = 0; side < 2; ++side) {
        // A key held or pressed around the start.
        int64_t t = std::max<int64_t>(1, chance(0.3) ? start - pick(0, 200) : start + pick(0, 400));
        while (t < length) {
            const int what = static_cast<int>(pick(0, 99));
            if (what < 45) { // walk, the key repeating while held
                const int key = chance(0.5) ? vk::Left : vk::Right;
                const int64_t hold = pick(30, 1500);
                ev.push_back({t, side, NetEvent::Kind::Down, key});
                for (int64_t r = t + RepeatDelayMs; r < t + hold; r += RepeatIntervalMs)
                    ev.push_back({r, side, NetEvent::Kind::Down, key});
                ev.push_back({t + hold, side, NetEvent::Kind::Up, key});
                t += hold;
            } else if (what < 70) { // serve
                const int64_t hold = pick(20, 150);
                ev.push_back({t, side, NetEvent::Kind::Down, vk::Space});
                ev.push_back({t + hold, side, NetEvent::Kind::Up, vk::Space});
                t += hold;
            } else if (what < 80) { // a storm of keys
                for (int64_t n = pick(5, 60); n > 0; --n) {
                    const int key = keys[pick(0, 5)];
                    ev.push_back({t, side, NetEvent::Kind::Down, key});
                    t += pick(0, 3);
                    ev.push_back({t, side, NetEvent::Kind::Up, key});
                    t += pick(0, 3);
                }
            } else if (what < 84) { // back to the title, then a new match
                ev.push_back({t, side, NetEvent::Kind::Click, 0, ItemId::閉じる});
                t += pick(200, 2500);
                ev.push_back(
                    {t, static_cast<int>(pick(0, 1)), NetEvent::Kind::Click, 0, ItemId::二人用});
            } else if (what < 87) { // an option in a menu
                const ItemId items[] = {ItemId::One,     ItemId::Two,    ItemId::Three,
                                        ItemId::Osoi,    ItemId::Hayai,  ItemId::Cold_Yes,
                                        ItemId::Cold_No, ItemId::SP1_2P, ItemId::SH2_2P};
                ev.push_back({t, side, NetEvent::Kind::Click, 0, items[pick(0, 8)],
                              chance(0.3) ? std::min(t, pick(1, 300)) : 0});
            }
            t += pick(0, 800);
        }
    }

    s.end = static_cast<int>(pick(0, kSoakEnds - 1));
    s.endAt = length + pick(0, 500);
    // A stalled program makes no move: the end comes after a stall around it.
    if (c.stoppedSide >= 0 && c.stoppedAt <= s.endAt + 3000)
        s.endAt = std::max(s.endAt, c.stoppedAt + c.stoppedMs + pick(0, 500));
    const int side = static_cast<int>(pick(0, 1));
    switch (s.end) {
    case kLeave:
        ev.push_back({s.endAt, side, NetEvent::Kind::Leave});
        break;
    case kQuitRace: // both back on the title, then both quit at about once
        ev.push_back({s.endAt, side, NetEvent::Kind::Click, 0, ItemId::閉じる});
        ev.push_back({s.endAt + 1500, side, NetEvent::Kind::Click, 0, ItemId::閉じる});
        ev.push_back(
            {s.endAt + 1500 + pick(-300, 300), 1 - side, NetEvent::Kind::Click, 0, ItemId::閉じる});
        // Whatever the screens were by then, both leave.
        ev.push_back({s.endAt + 2500, side, NetEvent::Kind::Leave});
        break;
    case kKill:
        c.stoppedSide = side;
        c.stoppedAt = s.endAt;
        c.stoppedMs = 1'000'000'000;
        break;
    case kLost:
        c.blackoutAt = s.endAt;
        c.blackoutMs = pick(11000, 20000);
        break;
    case kDark:
        c.darkSide = side;
        c.darkAt = s.endAt;
        break;
    }
    s.until = s.endAt + 40000;
    return s;
}

// The record the model writes from the inputs both sides sent: every input
// before end (all of them without an end), with its end line.
inline std::string ModelRecord(const NetSide& host, const NetSide& joiner, int64_t end,
                               bool endLine) {
    std::vector<net::Timeline::Entry> all;
    const NetSide* sides[2] = {&host, &joiner};
    for (uint8_t s = 0; s < 2; ++s) {
        for (size_t i = 0; i < sides[s]->sent.size(); ++i)
            all.push_back({sides[s]->sent[i], s, static_cast<uint32_t>(i + 1)});
    }
    std::sort(all.begin(), all.end(), net::Timeline::Earlier);
    Form1 form;
    Frame frame(form, GameHandlers());
    frame.Start(0);
    uint16_t screen = 0;
    std::string out;
    for (const net::Timeline::Entry& e : all) {
        if (e.in.t >= end)
            break;
        if (net::Timeline::Apply(frame, form, e.in, screen))
            out += net::ScriptLine(e.in) + "\n";
    }
    if (endLine)
        out += std::to_string(end) + " end\n";
    return out;
}

struct SoakResult {
    std::string failure; // empty when every check held
    bool orderly[2] = {false, false};
    int64_t sessionMs = 0;
    net::Session::EndReason reason[2] = {};
};

// Runs a scenario and checks it.
inline SoakResult RunSoak(const SoakScenario& s) {
    net::SessionOptions o;
    o.gameVersion = "soak";
    NetLink link(o, s.c);
    SoakResult r;
    std::ostringstream why;
    const auto over = [&link](int i) {
        return link.side(i).session.phase() == net::Session::Phase::Over;
    };
    // A killed side never ends: the other one's end is enough.
    const bool killed = s.end == kKill;
    for (int64_t t = 0; t < s.until; t += 1000) {
        link.Run(s.ev, t + 999);
        if ((over(0) || (killed && s.c.stoppedSide == 0)) &&
            (over(1) || (killed && s.c.stoppedSide == 1)))
            break;
    }
    r.sessionMs = link.now();
    // Every input made: those sent, and those never acknowledged.
    for (int i = 0; i < 2; ++i) {
        NetSide& side = link.side(i);
        const auto& unacked = net::SessionProbe::Unacked(side.session);
        const uint32_t first = net::SessionProbe::FirstUnacked(side.session);
        for (size_t k = 0; k < unacked.size(); ++k) {
            if (first + k == side.sent.size() + 1)
                side.sent.push_back(unacked[k]);
        }
        const auto downs =
            std::count_if(side.sent.begin(), side.sent.end(),
                          [](const net::Input& in) { return in.kind == net::InputKind::KeyDown; });
        if (downs != side.keyDownsMade)
            why << "side " << i << " made " << side.keyDownsMade << " key-downs, sent " << downs
                << "; ";
    }
    for (int i = 0; i < 2; ++i) {
        const NetSide& side = link.side(i);
        r.reason[i] = side.session.reason();
        using R = net::Session::EndReason;
        const bool alive = !(killed && s.c.stoppedSide == i);
        if (alive && !over(i))
            why << "side " << i << " never ended; ";
        if (r.reason[i] == R::Desync || r.reason[i] == R::BadMessage)
            why << "side " << i << " ended: " << side.session.endText() << "; ";
        const std::string& rec = side.record;
        const size_t last = rec.rfind('\n', rec.size() >= 2 ? rec.size() - 2 : 0);
        const std::string tail = rec.substr(last == std::string::npos ? 0 : last + 1);
        r.orderly[i] = tail.ends_with(" end\n");
        if (r.orderly[i]) {
            const int64_t end = std::stoll(tail);
            if (rec != ModelRecord(link.host(), link.joiner(), end, true))
                why << "side " << i << "'s record is not the model's up to " << end << "; ";
        } else {
            const std::string model = ModelRecord(link.host(), link.joiner(), INT64_MAX, false);
            if (!model.starts_with(rec))
                why << "side " << i << "'s record is no prefix of the model's; ";
        }
    }
    if (r.orderly[0] && r.orderly[1] && link.host().record != link.joiner().record)
        why << "the two orderly records differ; ";
    r.failure = why.str();
    return r;
}

} // namespace mofuron::test
