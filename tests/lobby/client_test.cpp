// A game's side of the lobby against the lobby itself, in memory on one
// virtual clock: the whole way from registering to an onlooker following the
// game, the lobby's refusals in the player's words, keep-alives.
#include "lobby/client.h"
#include "lobby/code.h"
#include "lobby/lobby.h"
#include "lobby/protocol.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace mofuron::lobby;

namespace {

using K = ClientEvent::Kind;

// Clients on streams to one lobby.
struct World {
    Lobby lobby;
    // Two clocks side by side: ms drives pings and time-outs, unix goes into the TURN username,
    // which the first test expects to read 1700000000 + kTurnLifetimeS.
    Time now{5000, 1700000000};
    // Holds plain pointers and owns no client. A client must outlive its entry, or the entry must
    // be erased before the client goes out of scope.
    std::map<ConnId, Client*> streams;
    uint8_t seed = 0;

    // The random source keeps a pointer to this World, so a World must stay where it was built and
    // not be copied or moved.
    World()
        : lobby(LobbyOptions{{"192.0.2.1:3478"},
                             {"192.0.2.2:3478", "[2001:db8::2]:3478"},
                             "s3cret",
                             [this](std::span<uint8_t> out) {
                                 // Counts up from 1, so a first request for five bytes gets 1, 2,
                                 // 3, 4, 5 and every run sees the same codes.
                                 for (uint8_t& b : out)
                                     b = ++seed;
                             }}) {}

    // The id is taken from the optional unchecked, so a test must stay within the lobby's
    // connection limits here.
    void Connect(Client& c, const std::string& address) { streams[*lobby.Open(address, now)] = &c; }
    // Bytes both ways until nothing moves.
    void Pump() {
        // The bound ends a conversation that would otherwise go back and forth forever.
        for (int round = 0; round < 20; ++round) {
            bool moved = false;
            // Streams are served in order of id. Something relayed to a lower id waits for the
            // next round, which comes because this round set moved.
            for (auto it = streams.begin(); it != streams.end();) {
                // A copy of the pair, so id and client stay usable after the entry is erased
                // below.
                const auto [id, client] = *it;
                const std::vector<uint8_t> up = client->TakeOutgoing();
                if (!up.empty()) {
                    lobby.Receive(id, up, now);
                    moved = true;
                }
                const std::string_view down = lobby.Outgoing(id);
                if (!down.empty()) {
                    // The view points at the lobby's own output, so the client has to read it
                    // before Wrote takes those bytes off.
                    client->Receive({reinterpret_cast<const uint8_t*>(down.data()), down.size()},
                                    now.ms);
                    lobby.Wrote(id, down.size());
                    moved = true;
                }
                // Asked after delivery, so that a last "error" line reaches the client before it
                // hears that the stream closed.
                if (lobby.ShouldClose(id)) {
                    client->Closed(now.ms);
                    lobby.Closed(id, now);
                    it = streams.erase(it);
                } else {
                    ++it;
                }
            }
            if (!moved)
                return;
        }
    }
};

// Drains the client: a second call returns only what has happened since the first.
std::vector<ClientEvent> Events(Client& c) {
    std::vector<ClientEvent> all;
    while (std::optional<ClientEvent> e = c.Next())
        all.push_back(std::move(*e));
    return all;
}

// Each step pumps until quiet and then checks the exact number of events per client, so an event
// too many fails the test as surely as a missing one.
TEST(LobbyClient, HostJoinerAndOnlookerThroughTheLobby) {
    World w;
    Client host(Role::Host, "", "1.0");
    w.Connect(host, "198.51.100.1");
    w.Pump();
    std::vector<ClientEvent> e = Events(host);
    ASSERT_EQ(e.size(), 1u);
    ASSERT_EQ(e[0].kind, K::Code);
    // A host starts with an empty code and learns it from this event; the other two clients need
    // it to find the room.
    const std::string code = e[0].text;
    EXPECT_TRUE(IsInviteCode(code));

    // Typed as a person might.
    std::string typed = code.substr(0, 5) + " " + code.substr(6);
    // "+K7QM-2XPA" would become "+k7qm 2xpa". The cast to unsigned char is needed because
    // std::tolower is undefined for negative values.
    for (char& ch : typed)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    Client joiner(Role::Join, typed, "1.0");
    Client onlooker(Role::Watch, code, "1.0");
    w.Connect(joiner, "203.0.113.7");
    w.Connect(onlooker, "203.0.113.8");
    w.Pump();
    // Host and joiner are told the same servers, in the order the lobby was given them.
    for (Client* c : {&host, &joiner}) {
        e = Events(*c);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].kind, K::Peer);
        EXPECT_EQ(e[0].servers.stun, std::vector<std::string>{"192.0.2.1:3478"});
        ASSERT_EQ(e[0].servers.turn.size(), 2u);
        EXPECT_EQ(e[0].servers.turn[1].address, "[2001:db8::2]:3478");
        // The name is the expiry in Unix seconds, a colon, and the code's eight symbols without
        // "+" and "-".
        EXPECT_EQ(e[0].servers.turn[0].username, std::to_string(1700000000 + kTurnLifetimeS) + ":" +
                                                     code.substr(1, 4) + code.substr(6));
        // An HMAC-SHA1 is 20 bytes, and Base64 turns each started group of three into four
        // characters: 7 * 4 = 28.
        EXPECT_EQ(e[0].servers.turn[0].password.size(), 28u);
    }
    e = Events(onlooker);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, K::Watching);

    host.SendCredentials("hu", "hp");
    host.SendCandidate("1 1 UDP 2130706431 192.168.1.2 40000 typ host");
    host.SendCandidatesDone();
    joiner.SendCredentials("ju", "jp");
    w.Pump();
    e = Events(joiner);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].kind, K::PeerCredentials);
    EXPECT_EQ(e[0].text + "/" + e[0].text2, "hu/hp");
    EXPECT_EQ(e[1].kind, K::PeerCandidate);
    EXPECT_EQ(e[1].text, "1 1 UDP 2130706431 192.168.1.2 40000 typ host");
    EXPECT_EQ(e[2].kind, K::PeerCandidatesDone);
    e = Events(host);
    // The joiner sent its credentials and no candidates, so one event is due here against three on
    // the other side.
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].text + "/" + e[0].text2, "ju/jp");

    // Both players upload the same record. The onlooker must see each line once, although the
    // lobby received it twice.
    for (Client* c : {&host, &joiner}) {
        c->UploadLine("0 recording");
        c->UploadLine("250 key-down 37");
        c->UploadAgreedThrough(300);
    }
    w.Pump();
    e = Events(onlooker);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].kind, K::Line);
    EXPECT_EQ(e[0].text, "0 recording");
    EXPECT_EQ(e[1].text, "250 key-down 37");
    EXPECT_EQ(e[2].kind, K::AgreedThrough);
    EXPECT_EQ(e[2].ms, 300);

    // The joiner goes; then the host: the onlooker is told in its words.
    for (auto it = w.streams.begin(); it != w.streams.end(); ++it) {
        if (it->second == &joiner) {
            // Only the lobby is told, as when a connection drops. The loop must stop after the
            // erase, which leaves the iterator invalid.
            w.lobby.Closed(it->first, w.now);
            w.streams.erase(it);
            break;
        }
    }
    w.Pump();
    e = Events(host);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, K::PeerLeft);
    for (auto it = w.streams.begin(); it != w.streams.end(); ++it) {
        if (it->second == &host) {
            w.lobby.Closed(it->first, w.now);
            w.streams.erase(it);
            break;
        }
    }
    w.Pump();
    e = Events(onlooker);
    // The pump also closes the onlooker's stream after the error line; that close must not add a
    // second event to the failure.
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, K::Failed);
    // text2 carries the protocol's word, for code to compare; text carries the sentence shown to
    // the player.
    EXPECT_EQ(e[0].text2, "room-closed");
    EXPECT_EQ(e[0].text, "ホストが部屋を閉じました");
    EXPECT_TRUE(onlooker.failed());
}

TEST(LobbyClient, RefusalsInThePlayersWords) {
    struct Case {
        const char* name;
        Role role;
        std::string code;
        std::string version;
        // What text2 of the failure must be; the next field is the sentence expected in text.
        const char* word;
        const char* text;
    };
    World w;
    Client host(Role::Host, "", "1.0");
    w.Connect(host, "198.51.100.1");
    w.Pump();
    // at() throws if no event came, where an index would read past the end of the vector.
    const std::string code = Events(host).at(0).text;
    const Case cases[] = {
        {"unknown code", Role::Join, "+2222-2222", "1.0", "no-room",
         "招待コードの部屋が見つかりません"},
        {"another version", Role::Watch, code, "0.9", "version",
         "部屋のゲームとバージョンが違います"},
        {"no code at all", Role::Join, "K7QM-2XPA", "1.0", "bad-code",
         "招待コードが正しくありません"},
        {"a version the lobby cannot take", Role::Host, "", "1.0 beta", "bad-version",
         "ゲームのバージョンがロビーに渡せる形ではありません"},
        {"a version too long", Role::Watch, code, std::string(kMaxVersion + 1, '1'), "bad-version",
         "ゲームのバージョンがロビーに渡せる形ではありません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round of the loop, while the World and the host's room last for all cases.
        Client client(c.role, c.code, c.version);
        w.Connect(client, "203.0.113.7");
        w.Pump();
        const std::vector<ClientEvent> e = Events(client);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].kind, K::Failed);
        EXPECT_EQ(e[0].text2, c.word);
        EXPECT_EQ(e[0].text, c.text);
        EXPECT_TRUE(client.failed());
        // Takes the client out before it is destroyed. If the pump has already closed its stream,
        // nothing matches. The comma runs Closed first, while the iterator is still valid, and
        // then yields the erase's next position.
        for (auto it = w.streams.begin(); it != w.streams.end();)
            it = it->second == &client ? (w.lobby.Closed(it->first, w.now), w.streams.erase(it))
                                       : std::next(it);
    }
    // Words the lobby never says to this role, or cannot say at all.
    const char* wrong[][2] = {
        {"line 0 recording\n", "a host is sent an onlooker's line"},
        {"peer extra\n", "a field too many"},
        {"pong", "unfinished and then closed"},
    };
    for (const auto& x : wrong) {
        SCOPED_TRACE(x[1]);
        Client c(Role::Host, "", "1.0");
        const std::string_view bytes = x[0];
        // Fed by hand with no lobby in between, since these are bytes the real lobby would not
        // send to a host.
        c.Receive({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, 0);
        // For "pong" without a newline the close is what fails the client. Where the bytes were
        // refused already, it must not add a second failure.
        c.Closed(0);
        const std::vector<ClientEvent> e = Events(c);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].kind, K::Failed);
        EXPECT_FALSE(e[0].text.empty());
    }
    // There is no newline in it: the client must give up once the unfinished line reaches
    // kMaxLine, not wait for its end.
    const std::string longLine(kMaxLine, 'x');
    Client c(Role::Watch, code, "1.0");
    c.Receive({reinterpret_cast<const uint8_t*>(longLine.data()), longLine.size()}, 0);
    EXPECT_TRUE(c.failed());
}

TEST(LobbyClient, PingsKeepTheStreamAliveAndSilenceEndsIt) {
    World w;
    Client host(Role::Host, "", "1.0");
    w.Connect(host, "198.51.100.1");
    host.Tick(w.now.ms);
    w.Pump();
    (void)Events(host);
    // Ten minutes on the clock the client asks for: the lobby never times it out.
    const int64_t end = w.now.ms + 600000;
    // Stops the loop if NextDue ever fails to move the clock on.
    int ticks = 0;
    while (w.now.ms < end && ticks < 1000) {
        w.now.ms = host.NextDue();
        // Here unix follows ms and leaves its 1700000000 start. Nobody joins in this test, so no
        // TURN username is made from it.
        w.now.unix = w.now.ms / 1000;
        host.Tick(w.now.ms);
        // The lobby checks its time-outs before the pump brings it the new ping, so it sees the
        // stream at its quietest.
        w.lobby.Tick(w.now);
        w.Pump();
        ++ticks;
    }
    EXPECT_FALSE(host.failed());
    // Nobody has joined, so this also needs kRoomWaitMs to be longer than these ten minutes.
    EXPECT_EQ(w.lobby.stats().rooms, 1u);
    EXPECT_GE(ticks, 600000 / kPingMs);

    // A lobby that says nothing more: pings every kPingMs, then given up on.
    Client alone(Role::Host, "", "1.0");
    (void)alone.TakeOutgoing();
    // The registration was taken off just before, so what is collected from here on is pings
    // alone.
    alone.Tick(0);
    std::string sent;
    while (!alone.failed() && alone.NextDue() <= kIdleMs) {
        alone.Tick(alone.NextDue());
        const std::vector<uint8_t> out = alone.TakeOutgoing();
        sent.append(out.begin(), out.end());
    }
    // Three pings fit before the client gives up. A change of kPingMs or kIdleMs against the other
    // can change this count.
    EXPECT_EQ(sent, std::string("ping\nping\nping\n"));
    const std::vector<ClientEvent> e = Events(alone);
    ASSERT_EQ(e.size(), 1u);
    // The lobby sent nothing at all, so this word is the client's own.
    EXPECT_EQ(e[0].text2, "timeout");
}

} // namespace
