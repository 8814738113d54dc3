/*
 * Keeps connections, rooms and per-address counters in three maps that refer to each other by id,
 * code and address. Received bytes are split into lines, paid for from a token bucket, parsed and
 * handled; answers are appended to a connection's output, and its id is listed for the caller to
 * fetch and write. A room lives as long as its host stays attached. Connections are erased only in
 * Closed(), so references to them outlast a failure or drop in the middle of a call; references to
 * rooms may not.
 */
#include "lobby/lobby.h"

#include "lobby/code.h"
#include "lobby/turn.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace mofuron::lobby {
namespace {

// Token buckets count in thousandths: a message costs kMessageCost and a
// connection's bucket gains kMessagesPerSecond of them a millisecond.
constexpr int64_t kMessageCost = 1000;
constexpr int64_t kMessageBucket = kMessageBurst * kMessageCost;
// A guess costs a minute's worth; an address's bucket gains kGuessesPerMinute a millisecond.
constexpr int64_t kGuessCost = 60000;
constexpr int64_t kGuessBucket = kGuessesPerMinute * kGuessCost;
// An onlooker's output is topped up to kFillTo once it drains below kFillBelow.
constexpr size_t kFillBelow = 16 * 1024;
constexpr size_t kFillTo = 32 * 1024;
// Fill stops once the output has reached kFillTo, so one record line and one "agreed" line can
// still go past it; the 32 leaves room for their words and digits.
static_assert(kFillTo + kMaxLine + 32 <= kMaxOutgoing);
// Output capacity a drained connection keeps.
constexpr size_t kKeptOutput = 1024;
// Tries at a code that no room has yet.
constexpr int kCodeTries = 8;

enum class Kind : uint8_t { New, Host, Joiner, Onlooker, Gone };

} // namespace

struct Lobby::State {
    struct Connection {
        ConnId id = 0;
        std::string address;
        Kind kind = Kind::New;
        std::string code; // its room
        std::string partial;
        std::string out;
        int64_t tokens = kMessageBucket;
        int64_t refilled = 0;
        int64_t opened = 0;
        int64_t heard = 0;
        bool closing = false;
        bool dropped = false;
        bool ready = false;
        int64_t closingSince = 0;
        // An onlooker's place in the record and the agreed time it was told.
        size_t cursor = 0;
        // Starts below zero so that an agreed time of 0 is still sent.
        int64_t agreedSent = -1;
    };
    struct Player {
        // 0 means nobody: connection ids start at 1.
        ConnId id = 0;
        size_t uploaded = 0;
        int64_t agreed = -1;
        size_t linesAtAgreed = 0;
    };
    struct Room {
        std::string version;
        int64_t created = 0;
        // Never cleared, so a room takes one joiner in its life, even after that joiner leaves.
        bool joined = false;
        bool disputed = false;
        bool overflowed = false;
        Player host, joiner;
        // The record: line i is text[ends[i-1], ends[i]).
        std::string text;
        std::vector<uint32_t> ends;
        std::vector<ConnId> onlookers;

        // Lines that both players have sent and that matched: with 7 from the host and 5 from the
        // joiner, 5 may go to onlookers.
        size_t Forwardable() const { return std::min(host.uploaded, joiner.uploaded); }
        std::string_view LineAt(size_t i) const {
            const size_t from = i == 0 ? 0 : ends[i - 1];
            return std::string_view(text).substr(from, ends[i] - from);
        }
    };
    struct Address {
        size_t connections = 0;
        size_t rooms = 0;
        int64_t guesses = kGuessBucket;
        int64_t refilled = 0;
    };

    LobbyOptions options;
    std::unordered_map<ConnId, Connection> connections;
    std::unordered_map<std::string, Room> rooms;
    std::unordered_map<std::string, Address> addresses;
    std::vector<ConnId> ready;
    ConnId nextId = 1;
    int64_t lastTick = 0;
    size_t onlookers = 0;
    size_t recordBytes = 0;
    Time current; // of the call under way, for what a drop sets off

    Connection* Find(ConnId id) {
        const auto it = connections.find(id);
        return it == connections.end() ? nullptr : &it->second;
    }

    void MarkReady(Connection& c) {
        if (!c.ready) {
            c.ready = true;
            ready.push_back(c.id);
        }
    }

    // Queues a line, or drops the connection when it would pass kMaxOutgoing. Dropping a player
    // can end in CloseRoom, so a Room reference must not be used after a Send to one.
    void Send(Connection& c, std::string_view line) {
        if (c.closing)
            return;
        if (c.out.size() + line.size() + 1 > kMaxOutgoing) {
            Drop(c);
            return;
        }
        c.out.append(line);
        c.out += '\n';
        MarkReady(c);
    }

    // Ends a connection with a reason. Fill has to run before Detach, which takes the onlooker out
    // of its room, and the error line goes last, after the agreed lines. A second call does
    // nothing, so the first reason stands.
    void Fail(Connection& c, std::string_view why, Time now) {
        if (c.closing)
            return;
        // An onlooker still gets what both players agreed on (what fits) first.
        if (c.kind == Kind::Onlooker && c.out.size() < kFillBelow)
            Fill(c);
        Detach(c, now);
        // The one line past the output limit: the reason is worth its bytes.
        c.out.append("error ");
        c.out.append(why);
        c.out += '\n';
        c.closing = true;
        c.closingSince = now.ms;
        MarkReady(c);
    }

    // Closed without a word: its reader is too slow, or lingered too long.
    void Drop(Connection& c) {
        if (!c.closing) {
            Detach(c, current);
            c.closing = true;
        }
        c.dropped = true;
        c.out.clear();
        MarkReady(c);
    }

    // Undoes what the connection's role set up in its room. The kind turns to Gone first, so a
    // repeated or nested call finds no role left to undo.
    void Detach(Connection& c, Time now) {
        const Kind kind = c.kind;
        c.kind = Kind::Gone;
        const auto it = rooms.find(c.code);
        if (it == rooms.end())
            return;
        Room& r = it->second;
        if (kind == Kind::Host) {
            CloseRoom(it, now);
        } else if (kind == Kind::Joiner) {
            // Cleared before the send: if the host's output is full, Send drops the host and
            // CloseRoom runs, and with the id still set it would fail this joiner a second time.
            r.joiner.id = 0;
            if (Connection* host = Find(r.host.id))
                Send(*host, "peer-left");
        } else if (kind == Kind::Onlooker) {
            std::erase(r.onlookers, c.id);
            --onlookers;
        }
    }

    // Ends the room for everyone but the host, whose own closing led here. The room is moved out
    // and erased first, so the Fail calls below find none to detach from.
    void CloseRoom(std::unordered_map<std::string, Room>::iterator it, Time now) {
        Room r = std::move(it->second);
        rooms.erase(it);
        if (Connection* host = Find(r.host.id))
            --addresses.at(host->address).rooms;
        recordBytes -= r.text.size();
        // Counted off all at once, since Detach no longer finds the room and cannot count them one
        // by one.
        onlookers -= r.onlookers.size();
        std::vector<ConnId> others = r.onlookers;
        others.push_back(r.joiner.id);
        for (const ConnId id : others) {
            if (Connection* o = Find(id)) {
                o->kind = Kind::Gone;
                Fail(*o, reason::kRoomClosed, now);
            }
        }
    }

    // A clock that steps back adds nothing, and the cap keeps a long-quiet address from saving up
    // more than one bucket.
    void Refill(Address& a, Time now) {
        a.guesses = std::min(kGuessBucket, a.guesses + std::max<int64_t>(0, now.ms - a.refilled) *
                                                           kGuessesPerMinute);
        a.refilled = now.ms;
    }

    // Join or watch: the room named, or nullptr after answering.
    Room* Named(Connection& c, const Message& m, Time now) {
        Address& a = addresses.at(c.address);
        Refill(a, now);
        // Checked before the lookup, so even a right code is refused while the bucket holds less
        // than one guess.
        if (a.guesses < kGuessCost) {
            Fail(c, reason::kSlowDown, now);
            return nullptr;
        }
        const std::optional<std::string> code = NormalizeCode(m.field[0]);
        const auto it = code ? rooms.find(*code) : rooms.end();
        // A taken room is answered and charged like an unknown code; onlookers may still name it.
        const bool taken = it != rooms.end() && m.verb == Verb::Join && it->second.joined;
        if (it == rooms.end() || taken) {
            a.guesses -= kGuessCost;
            Fail(c, reason::kNoRoom, now);
            return nullptr;
        }
        if (it->second.version != m.field[1]) {
            Fail(c, reason::kVersion, now);
            return nullptr;
        }
        c.code = it->first;
        return &it->second;
    }

    // Gives a new connection its role. Every check that can refuse comes before the role is given
    // or a room changed, so a refusal leaves nothing to undo.
    void Start(Connection& c, const Message& m, Time now) {
        if (m.verb == Verb::Host) {
            if (m.field[0].size() > kMaxVersion) {
                Fail(c, reason::kBadMessage, now);
                return;
            }
            if (rooms.size() >= kMaxRooms || addresses.at(c.address).rooms >= kMaxRoomsPerAddress) {
                Fail(c, reason::kFull, now);
                return;
            }
            std::string code;
            for (int i = 0; i < kCodeTries && (code.empty() || rooms.contains(code)); ++i) {
                std::array<uint8_t, kCodeRandomBytes> bytes{};
                options.random(bytes);
                code = MakeCode(bytes);
            }
            // Still in use after the last try: going on would overwrite another host's room.
            if (rooms.contains(code)) {
                Fail(c, reason::kFull, now);
                return;
            }
            ++addresses.at(c.address).rooms;
            Room& r = rooms[code];
            r.version = std::string(m.field[0]);
            r.created = now.ms;
            r.host.id = c.id;
            c.kind = Kind::Host;
            c.code = code;
            Send(c, "room " + code);
            return;
        }
        Room* r = Named(c, m, now);
        if (!r)
            return;
        if (m.verb == Verb::Join) {
            r->joined = true;
            r->joiner.id = c.id;
            c.kind = Kind::Joiner;
            // One set of TURN credentials for this join, tagged with its room.
            std::string tag = c.code.substr(1, 4) + c.code.substr(6);
            const TurnCredentials cred =
                MakeTurnCredentials(options.turnSecret, now.unix + kTurnLifetimeS, tag);
            // Both pointers are taken before the first send, because a Send can drop the host and
            // erase the room r points to. A connection that is then closing ignores the remaining
            // lines.
            for (Connection* p : {Find(r->host.id), &c}) {
                if (!p)
                    continue;
                for (const std::string& s : options.stun)
                    Send(*p, "stun " + s);
                for (const std::string& t : options.turn)
                    Send(*p, "turn " + t + " " + cred.username + " " + cred.password);
                Send(*p, "peer");
            }
            return;
        }
        if (r->disputed) {
            Fail(c, reason::kDisagree, now);
            return;
        }
        if (r->overflowed) {
            Fail(c, reason::kTooMuch, now);
            return;
        }
        if (r->onlookers.size() >= kMaxOnlookersPerRoom) {
            Fail(c, reason::kFull, now);
            return;
        }
        // The record is not queued here: Send marks the connection ready, and Outgoing fills in
        // the lines from cursor 0.
        c.kind = Kind::Onlooker;
        r->onlookers.push_back(c.id);
        ++onlookers;
        Send(c, "watching");
    }

    void AllOnlookers(Room& r, std::string_view why, Time now) {
        // A copy, because each Fail erases its onlooker from r.onlookers.
        const std::vector<ConnId> ids = r.onlookers;
        for (const ConnId id : ids) {
            if (Connection* o = Find(id))
                Fail(*o, why, now);
        }
    }

    // The first player to reach a line stores it and the other must match it. If the host has sent
    // 3 lines and the joiner 1, the joiner's next is compared with index 1. A mismatch stops the
    // record for good and is not counted, so Forwardable stays at the last match.
    void Upload(Room& r, Player& p, std::string_view line, Time now) {
        if (r.disputed || r.overflowed)
            return;
        const size_t before = r.Forwardable();
        if (p.uploaded < r.ends.size()) {
            if (r.LineAt(p.uploaded) != line) {
                r.disputed = true;
                AllOnlookers(r, reason::kDisagree, now);
                return;
            }
        } else {
            if (r.ends.size() + 1 > kMaxRecordLines ||
                r.text.size() + line.size() > kMaxRecordBytes) {
                r.overflowed = true;
                AllOnlookers(r, reason::kTooMuch, now);
                return;
            }
            r.text.append(line);
            r.ends.push_back(static_cast<uint32_t>(r.text.size()));
            recordBytes += line.size();
        }
        ++p.uploaded;
        if (r.Forwardable() > before)
            Advance(r);
    }

    // Wakes the onlookers without copying lines; the text is added when Outgoing is called.
    void Advance(Room& r) {
        for (const ConnId id : r.onlookers) {
            if (Connection* o = Find(id))
                MarkReady(*o);
        }
    }

    // An onlooker's output topped up from its place in the record.
    void Fill(Connection& c) {
        const auto it = rooms.find(c.code);
        if (it == rooms.end())
            return;
        const Room& r = it->second;
        const size_t forwardable = r.Forwardable();
        // The agreed time goes right after the last line before it.
        const bool agreedKnown = r.host.agreed >= 0 && r.joiner.agreed >= 0;
        // The earlier of the two agreed times is the one both have reached. With the host at 5000
        // after 12 lines and the joiner at 4000 after 9, the onlooker is told 4000 once it has had
        // 9 lines.
        const Player& behind = r.host.agreed <= r.joiner.agreed ? r.host : r.joiner;
        for (;;) {
            // Tested before the exit below, so the time goes out even when no line is left to
            // send; agreedSent keeps it from going twice.
            if (agreedKnown && behind.agreed > c.agreedSent && c.cursor >= behind.linesAtAgreed &&
                behind.linesAtAgreed <= forwardable) {
                c.out.append("agreed " + std::to_string(behind.agreed) + "\n");
                c.agreedSent = behind.agreed;
            }
            if (c.out.size() >= kFillTo || c.cursor >= forwardable)
                return;
            c.out.append("line ");
            c.out.append(r.LineAt(c.cursor++));
            c.out += '\n';
        }
    }

    void Handle(Connection& c, const Message& m, std::string_view line, Time now) {
        const bool first = m.verb == Verb::Host || m.verb == Verb::Join || m.verb == Verb::Watch;
        if (m.verb == Verb::Ping) {
            Send(c, "pong");
            return;
        }
        if (c.kind == Kind::New) {
            if (first)
                Start(c, m, now);
            else
                Fail(c, reason::kBadMessage, now);
            return;
        }
        const bool playerWord = m.verb == Verb::Cred || m.verb == Verb::Cand ||
                                m.verb == Verb::CandDone || m.verb == Verb::Line ||
                                m.verb == Verb::Agreed;
        const auto it = rooms.find(c.code);
        // Refuses a second host, join or watch, the lobby's own words sent back to it, anything
        // but a ping from an onlooker, and player words before anyone has joined.
        if (!playerWord || (c.kind != Kind::Host && c.kind != Kind::Joiner) || it == rooms.end() ||
            !it->second.joined) {
            Fail(c, reason::kBadMessage, now);
            return;
        }
        Room& r = it->second;
        Player& self = c.kind == Kind::Host ? r.host : r.joiner;
        Player& other = c.kind == Kind::Host ? r.joiner : r.host;
        if (m.verb == Verb::Line) {
            Upload(r, self, m.field[0], now);
        } else if (m.verb == Verb::Agreed) {
            // The same time may come again and then moves linesAtAgreed on; an earlier one ends
            // the connection.
            if (m.ms < self.agreed) {
                Fail(c, reason::kBadMessage, now);
                return;
            }
            self.agreed = m.ms;
            self.linesAtAgreed = self.uploaded;
            Advance(r);
        } else if (Connection* o = Find(other.id)) {
            // ICE words go on as they came; the other player left: dropped.
            Send(*o, line);
        }
    }
};

Lobby::Lobby(LobbyOptions options) : s_(std::make_unique<State>()) {
    s_->options = std::move(options);
}

Lobby::~Lobby() = default;

std::optional<ConnId> Lobby::Open(std::string_view address, Time now) {
    if (s_->connections.size() >= kMaxConnections)
        return std::nullopt;
    auto it = s_->addresses.find(std::string(address));
    if (it == s_->addresses.end()) {
        if (s_->addresses.size() >= kMaxAddresses)
            return std::nullopt;
        it = s_->addresses.emplace(std::string(address), State::Address{}).first;
        it->second.refilled = now.ms;
    }
    if (it->second.connections >= kMaxConnectionsPerAddress)
        return std::nullopt;
    ++it->second.connections;
    const ConnId id = s_->nextId++;
    State::Connection& c = s_->connections[id];
    c.id = id;
    c.address = it->first;
    c.opened = c.heard = c.refilled = now.ms;
    return id;
}

void Lobby::Receive(ConnId id, std::span<const uint8_t> bytes, Time now) {
    State::Connection* found = s_->Find(id);
    if (!found || found->closing)
        return;
    s_->current = now;
    State::Connection& c = *found;
    // Refilled once per call, so all lines in these bytes draw on the same bucket. A line costs
    // 1000, and a second brings 1000 times kMessagesPerSecond.
    c.tokens = std::min(kMessageBucket,
                        c.tokens + std::max<int64_t>(0, now.ms - c.refilled) * kMessagesPerSecond);
    c.refilled = now.ms;
    const bool fits = SplitLines(c.partial, bytes, [&](std::string_view line) {
        if (c.tokens < kMessageCost) {
            s_->Fail(c, reason::kTooMuch, now);
            return false;
        }
        c.tokens -= kMessageCost;
        const std::optional<Message> m = Parse(line);
        if (!m) {
            s_->Fail(c, reason::kBadMessage, now);
            return false;
        }
        // Set only by a line that parses, so half a line does not put off the idle limit.
        c.heard = now.ms;
        s_->Handle(c, *m, line, now);
        return !c.closing;
    });
    if (!fits)
        s_->Fail(c, reason::kBadMessage, now);
}

void Lobby::Closed(ConnId id, Time now) {
    const auto it = s_->connections.find(id);
    if (it == s_->connections.end())
        return;
    s_->current = now;
    // Before the erase, since CloseRoom looks up the host's connection to lower its address's room
    // count.
    s_->Detach(it->second, now);
    const auto a = s_->addresses.find(it->second.address);
    // The entry stays, with its guess bucket, so that reconnecting does not win back spent
    // guesses; Tick removes it later.
    if (a != s_->addresses.end())
        --a->second.connections;
    s_->connections.erase(it);
}

void Lobby::Tick(Time now) {
    s_->lastTick = now.ms;
    s_->current = now;
    // Fail and Drop may change other connections during this loop but do not add or erase any, so
    // the iteration holds.
    for (auto& [id, c] : s_->connections) {
        if (c.closing) {
            if (!c.dropped && now.ms - c.closingSince >= kLingerMs)
                s_->Drop(c);
        } else if (c.kind == Kind::New ? now.ms - c.opened >= kFirstMessageMs
                                       : now.ms - c.heard >= kIdleMs) {
            // A connection without a role is timed from its opening, so pings alone do not keep
            // it.
            s_->Fail(c, reason::kIdle, now);
        }
    }
    // Hosts are gathered first, because failing one erases its room from the map being walked.
    std::vector<ConnId> waited;
    for (const auto& [code, r] : s_->rooms) {
        if (!r.joined && now.ms - r.created >= kRoomWaitMs)
            waited.push_back(r.host.id);
    }
    for (const ConnId id : waited) {
        if (State::Connection* host = s_->Find(id))
            s_->Fail(*host, reason::kIdle, now);
    }
    for (auto it = s_->addresses.begin(); it != s_->addresses.end();) {
        s_->Refill(it->second, now);
        // With no connections and a full bucket the entry equals a fresh one, so erasing it loses
        // nothing.
        if (it->second.connections == 0 && it->second.guesses == kGuessBucket)
            it = s_->addresses.erase(it);
        else
            ++it;
    }
}

int64_t Lobby::NextDue() const {
    return s_->lastTick + kTickMs;
}

// The view points into the connection's own buffer and holds until that changes. Onlookers are
// topped up here, on demand, so a slow reader does not pile up a copy of the record.
std::string_view Lobby::Outgoing(ConnId id) {
    State::Connection* c = s_->Find(id);
    if (!c)
        return {};
    if (c->kind == Kind::Onlooker && !c->closing && c->out.size() < kFillBelow)
        s_->Fill(*c);
    return c->out;
}

void Lobby::Wrote(ConnId id, size_t n) {
    State::Connection* c = s_->Find(id);
    if (!c)
        return;
    // This does not mark the connection ready: an onlooker's next lines come when Outgoing is
    // asked again.
    c->out.erase(0, std::min(n, c->out.size()));
    // A drained connection gives back what a catch-up or a burst made it take.
    if (c->out.empty() && c->out.capacity() > kKeptOutput)
        std::string().swap(c->out);
}

// Clearing the flags lets each connection be listed again. Ids closed in the meantime are still
// returned; Outgoing gives nothing for them.
std::vector<ConnId> Lobby::TakeReady() {
    std::vector<ConnId> ids;
    ids.swap(s_->ready);
    for (const ConnId id : ids) {
        if (State::Connection* c = s_->Find(id))
            c->ready = false;
    }
    return ids;
}

bool Lobby::Closing(ConnId id) const {
    const auto it = s_->connections.find(id);
    return it != s_->connections.end() && it->second.closing;
}

// A failed connection waits until its error line is written; a dropped one does not wait.
bool Lobby::ShouldClose(ConnId id) const {
    const auto it = s_->connections.find(id);
    return it != s_->connections.end() && it->second.closing &&
           (it->second.dropped || it->second.out.empty());
}

LobbyStats Lobby::stats() const {
    return {s_->connections.size(), s_->rooms.size(), s_->onlookers, s_->addresses.size(),
            s_->recordBytes};
}

} // namespace mofuron::lobby
