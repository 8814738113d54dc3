/*
 * Turns the bytes and clock times its caller passes in into a queue of events about one lobby
 * room, and turns the caller's calls into protocol lines to send. It touches no socket and reads
 * no clock itself. The constructor queues the opening line; after that, received bytes are split
 * into lines, parsed and handled by role, and the results wait to be taken one at a time. Outgoing
 * text gathers in a buffer until the caller takes it. The first failure is final: it queues one
 * last event, and from then on input, ticks and sends do nothing.
 */
#include "lobby/client.h"

#include "lobby/code.h"
#include "lobby/protocol.h"

#include <deque>
#include <limits>

namespace mofuron::lobby {
namespace {

struct Refusal {
    std::string_view word;
    const char* text;
};

// What the player reads when the lobby turns the game away, by its reason.
constexpr Refusal kRefusals[] = {
    {reason::kNoRoom, "招待コードの部屋が見つかりません"},
    {reason::kSlowDown, "試した招待コードが多すぎます。少し待ってからやり直してください"},
    {reason::kVersion, "部屋のゲームとバージョンが違います"},
    {reason::kFull, "ロビーが満員です"},
    {reason::kBadMessage, "ロビーと話が通じません"},
    {reason::kTooMuch, "ロビーへの送信が多すぎました"},
    {reason::kIdle, "ロビーとの接続が時間切れになりました"},
    {reason::kRoomClosed, "ホストが部屋を閉じました"},
    {reason::kDisagree, "二人のプレイヤーの記録が食い違いました"},
};

} // namespace

struct Client::State {
    Role role;
    std::string version;
    std::string out;
    std::string partial;
    std::deque<ClientEvent> events;
    Servers servers;
    // Set once and never cleared; Queue, Receive and Tick all stop at it.
    bool failed = false;
    bool clockSet = false;
    int64_t pinged = 0;
    // When bytes last arrived, or when the clock was first set if none have.
    int64_t heard = 0;

    // A word the lobby would refuse is not sent (the game never makes one).
    bool Queue(const std::string& line) {
        if (failed || !Parse(line))
            return false;
        out += line;
        out += '\n';
        return true;
    }

    // The opening line is built from the version, so a line Parse refuses is reported as a bad
    // version.
    void First(const std::string& line) {
        if (version.size() > kMaxVersion || !Queue(line))
            Fail("bad-version", "ゲームのバージョンがロビーに渡せる形ではありません");
    }

    // Only the first failure counts, so a refusal from the lobby keeps its own reason when the
    // connection closes right after it. The event carries the player's sentence as its text and
    // the short reason word as its second text.
    void Fail(std::string_view word, std::string text) {
        if (failed)
            return;
        failed = true;
        ClientEvent e{ClientEvent::Kind::Failed, std::move(text), std::string(word), {}, 0};
        events.push_back(std::move(e));
    }

    void Event(ClientEvent::Kind kind, std::string_view text = {}, std::string_view text2 = {}) {
        events.push_back(ClientEvent{kind, std::string(text), std::string(text2), {}, 0});
    }

    // A case that returns has accepted the message. One that breaks, because the verb is not for
    // this role, reaches the failure at the end just as an unexpected verb does.
    void Handle(const Message& m) {
        const bool player = role != Role::Watch;
        using K = ClientEvent::Kind;
        switch (m.verb) {
        // Nothing to do: Receive has already noted the time the bytes came.
        case Verb::Pong:
            return;
        case Verb::Error:
            for (const Refusal& r : kRefusals) {
                if (r.word == m.field[0]) {
                    Fail(r.word, r.text);
                    return;
                }
            }
            // A reason missing from the table still ends the client, with the lobby's own word
            // shown to the player.
            Fail(m.field[0], "ロビーに断られました (" + std::string(m.field[0]) + ")");
            return;
        case Verb::Room:
            if (role == Role::Host)
                return Event(K::Code, m.field[0]);
            break;
        case Verb::Stun:
            if (player) {
                servers.stun.emplace_back(m.field[0]);
                return;
            }
            break;
        case Verb::Turn:
            if (player) {
                servers.turn.push_back(TurnServer{std::string(m.field[0]), std::string(m.field[1]),
                                                  std::string(m.field[2])});
                return;
            }
            break;
        case Verb::Peer:
            if (player) {
                // The servers announced so far leave with this event. The list is then reset, so a
                // later peer gets only those named after this one.
                ClientEvent e{K::Peer, {}, {}, std::move(servers), 0};
                servers = {};
                events.push_back(std::move(e));
                return;
            }
            break;
        case Verb::Cred:
            if (player)
                return Event(K::PeerCredentials, m.field[0], m.field[1]);
            break;
        case Verb::Cand:
            if (player)
                return Event(K::PeerCandidate, m.field[0]);
            break;
        case Verb::CandDone:
            if (player)
                return Event(K::PeerCandidatesDone);
            break;
        case Verb::PeerLeft:
            if (player)
                return Event(K::PeerLeft);
            break;
        case Verb::Watching:
            if (!player)
                return Event(K::Watching);
            break;
        case Verb::Line:
            if (!player)
                return Event(K::Line, m.field[0]);
            break;
        case Verb::Agreed:
            if (!player) {
                ClientEvent e{K::AgreedThrough, {}, {}, {}, m.ms};
                events.push_back(std::move(e));
                return;
            }
            break;
        default:
            break;
        }
        Fail(reason::kBadMessage, "ロビーの答えが読めません");
    }

    // The constructor is given no time, so the first Receive or Tick starts both the ping and the
    // silence periods.
    void SetClock(int64_t now) {
        if (!clockSet) {
            clockSet = true;
            pinged = heard = now;
        }
    }
};

// A host's code is ignored. A code that cannot be normalized fails before any line is queued, so
// the caller finds a Failed event and nothing to send.
Client::Client(Role role, std::string code, std::string version) : s_(std::make_unique<State>()) {
    s_->role = role;
    s_->version = std::move(version);
    if (role == Role::Host) {
        s_->First("host " + s_->version);
        return;
    }
    const std::optional<std::string> canonical = NormalizeCode(code);
    if (!canonical) {
        s_->Fail("bad-code", "招待コードが正しくありません");
        return;
    }
    s_->First((role == Role::Join ? "join " : "watch ") + *canonical + " " + s_->version);
}

Client::~Client() = default;
// A moved-from client has no state left: it may only be destroyed or assigned to.
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

void Client::Receive(std::span<const uint8_t> bytes, int64_t now) {
    if (s_->failed)
        return;
    s_->SetClock(now);
    // Any bytes count as a sign of life, even part of a line.
    s_->heard = now;
    const bool fits = SplitLines(s_->partial, bytes, [&](std::string_view line) {
        const std::optional<Message> m = Parse(line);
        if (!m)
            s_->Fail(reason::kBadMessage, "ロビーの答えが読めません");
        else
            s_->Handle(*m);
        // Returning false asks for no more lines once one has failed. If the splitter then reports
        // failure too, the Fail below changes nothing.
        return !s_->failed;
    });
    if (!fits)
        s_->Fail(reason::kBadMessage, "ロビーの答えが読めません");
}

void Client::Closed(int64_t) {
    s_->Fail("closed", "ロビーとの接続が切れました");
}

void Client::Tick(int64_t now) {
    if (s_->failed)
        return;
    s_->SetClock(now);
    // Silence is checked before the ping, so a tick that comes too late fails instead of pinging.
    if (now - s_->heard >= kIdleMs) {
        s_->Fail("timeout", "ロビーから応答がありません");
        return;
    }
    if (now - s_->pinged >= kPingMs) {
        // Counted from now, not from the missed moment: a tick three intervals late queues one
        // ping, not three.
        s_->pinged = now;
        s_->Queue("ping");
    }
}

// The earlier of the next ping and the silence limit, matching the comparisons in Tick. Zero asks
// for a first tick to start the clock; after a failure there is nothing left to wait for.
int64_t Client::NextDue() const {
    if (s_->failed)
        return std::numeric_limits<int64_t>::max();
    if (!s_->clockSet)
        return 0;
    return std::min(s_->pinged + kPingMs, s_->heard + kIdleMs);
}

// Hands each byte over once, so the caller must keep what it could not send yet. Lines queued
// before a failure still come out.
std::vector<uint8_t> Client::TakeOutgoing() {
    std::vector<uint8_t> bytes(s_->out.begin(), s_->out.end());
    s_->out.clear();
    return bytes;
}

// Still works after a failure, so events queued before it are read first.
std::optional<ClientEvent> Client::Next() {
    if (s_->events.empty())
        return std::nullopt;
    ClientEvent e = std::move(s_->events.front());
    s_->events.pop_front();
    return e;
}

void Client::SendCredentials(std::string_view ufrag, std::string_view password) {
    s_->Queue("cred " + std::string(ufrag) + " " + std::string(password));
}

void Client::SendCandidate(std::string_view sdpLine) {
    s_->Queue("cand " + std::string(sdpLine));
}

void Client::SendCandidatesDone() {
    s_->Queue("cand-done");
}

// Like the other sends, dropped without notice after a failure or when the finished line does not
// parse.
void Client::UploadLine(std::string_view line) {
    s_->Queue("line " + std::string(line));
}

void Client::UploadAgreedThrough(int64_t ms) {
    s_->Queue("agreed " + std::to_string(ms));
}

bool Client::failed() const {
    return s_->failed;
}

} // namespace mofuron::lobby
