// The lobby's logic on one virtual clock, connections in memory: a room's whole
// life, codes, guesses, every limit, time-outs and bad messages.
#include "lobby/code.h"
#include "lobby/lobby.h"
#include "lobby/turn.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace mofuron::lobby;

namespace {

// A fixed wall time, so that a test can work out for itself the TURN credentials the lobby must
// hand out.
constexpr int64_t kUnix = 1700000000;

// A lobby with two STUN addresses and one TURN server, codes from a counter.
struct Bench {
    Lobby lobby;
    Time now{1000, kUnix};
    // Counts the lobby's requests for random bytes, so that each gets different ones.
    uint64_t counter = 0;

    Bench()
        : lobby(LobbyOptions{{"192.0.2.1:3478", "[2001:db8::1]:3478"},
                             {"192.0.2.2:3478"},
                             "north-wind",
                             [this](std::span<uint8_t> out) {
                                 // Raised before use, so the first request gets the bytes 1, 0, 0,
                                 // 0, 0, from which MakeCode makes "+2622-2222". All zeros, which
                                 // would be "+2222-2222", does not come up, and the tests use that
                                 // as a code nobody has. A request may be at most eight bytes
                                 // long, the width of the counter.
                                 ++counter;
                                 for (size_t i = 0; i < out.size(); ++i)
                                     out[i] = static_cast<uint8_t>(counter >> (8 * i));
                             }}) {}

    // For connections that must be let in. A refusal fails the test but still returns 0, so tests
    // that expect one call lobby.Open themselves.
    ConnId Open(const std::string& address = "198.51.100.1") {
        const std::optional<ConnId> id = lobby.Open(address, now);
        EXPECT_TRUE(id.has_value());
        return id.value_or(0);
    }
    // Sends the bytes as they are, with no newline added, so one call can carry several messages
    // or a piece of one.
    void Say(ConnId id, std::string_view text) {
        lobby.Receive(id, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, now);
    }
    // Everything the connection has to read now, taken.
    std::string Read(ConnId id) {
        std::string all;
        // Bounded, so that output that never runs dry ends the loop instead of hanging it.
        for (int i = 0; i < 100000; ++i) {
            const std::string_view out = lobby.Outgoing(id);
            if (out.empty())
                break;
            // Holds for what is waiting at one moment. The total may be larger, because the lobby
            // can refill an onlooker's output from the record after Wrote.
            EXPECT_LE(out.size(), kMaxOutgoing);
            // The copy has to come before Wrote, which takes these bytes off the lobby's output.
            all += out;
            lobby.Wrote(id, out.size());
        }
        return all;
    }
    // Moves both clocks and then runs the lobby's time-outs. A step below 1000 ms leaves unix
    // where it was.
    void Advance(int64_t ms) {
        now.ms += ms;
        now.unix += ms / 1000;
        lobby.Tick(now);
    }
    // A host and its code.
    std::pair<ConnId, std::string> Host(const std::string& address = "198.51.100.1") {
        // The reply is taken off the stream here, so a later Read(host) starts with what came
        // after "room".
        const ConnId h = Open(address);
        Say(h, "host 1.0\n");
        const std::string room = Read(h);
        EXPECT_TRUE(room.starts_with("room +")) << room;
        // Skips the five characters of "room " and takes the code without its newline.
        return {h, room.substr(5, kCodeLength)};
    }
    // A joiner from another address asking for the room's player slot.
    ConnId Join(const std::string& code) {
        // The answer is left unread: the caller takes the server list and "peer", or the refusal.
        // The address is the same on each call, so limits per address add up.
        const ConnId j = Open("203.0.113.7");
        Say(j, "join " + code + " 1.0\n");
        return j;
    }
};

std::string Lines(std::initializer_list<std::string_view> lines) {
    std::string s;
    for (const std::string_view l : lines) {
        s += l;
        s += '\n';
    }
    return s;
}

// ---- A room's life ----

TEST(Lobby, RoomLifeFromRegistrationToTheHostLeaving) {
    Bench b;
    // The tests run on one thread and tell time only through Bench, so the order of the calls
    // below is the order in which the lobby sees them.
    auto [host, code] = b.Host();
    ASSERT_EQ(NormalizeCode(code), code);
    // An onlooker may come before the joiner; it hears nothing until lines agree.
    const ConnId early = b.Open("203.0.113.9");
    b.Say(early, "watch " + code + " 1.0\n");
    EXPECT_EQ(b.Read(early), "watching\n");

    const ConnId joiner = b.Join(code);
    // Worked out with the same secret, expiry and tag as the lobby must use. The clock has not
    // moved yet, so the expiry counts from kUnix.
    const TurnCredentials cred = MakeTurnCredentials("north-wind", kUnix + kTurnLifetimeS,
                                                     code.substr(1, 4) + code.substr(6));
    // "peer" comes last, so a player has every server in hand when it is told to begin.
    const std::string servers =
        Lines({"stun 192.0.2.1:3478", "stun [2001:db8::1]:3478",
               "turn 192.0.2.2:3478 " + cred.username + " " + cred.password, "peer"});
    EXPECT_EQ(b.Read(host), servers);
    EXPECT_EQ(b.Read(joiner), servers);

    // ICE words go across as they came, both ways.
    b.Say(host, "cred hU hP\ncand 1 1 UDP 2130706431 192.168.1.2 40000 typ host\n");
    // The two sides interleave and the joiner is done first; each direction has to keep its own
    // order whatever the other does.
    b.Say(joiner, "cred jU jP\ncand 1 1 UDP 1694498815 [2001:db8::5] 5000 typ srflx raddr "
                  "0.0.0.0 rport 0\ncand-done\n");
    b.Say(host, "cand-done\n");
    EXPECT_EQ(
        b.Read(joiner),
        Lines({"cred hU hP", "cand 1 1 UDP 2130706431 192.168.1.2 40000 typ host", "cand-done"}));
    EXPECT_EQ(b.Read(host), Lines({"cred jU jP",
                                   "cand 1 1 UDP 1694498815 [2001:db8::5] 5000 typ srflx raddr "
                                   "0.0.0.0 rport 0",
                                   "cand-done"}));
    // Credentials and candidates, which contain the players' addresses, stay between the two
    // players.
    EXPECT_EQ(b.Read(early), "");

    // The host uploads ahead: nothing reaches the onlooker until the joiner
    // uploads the same, and `agreed` is the smaller of the two.
    b.Say(host, "line 0 recording\nline 120 key-down 37\nline 300 key-up 37\nagreed 400\n");
    EXPECT_EQ(b.Read(early), "");
    // One line is common to both now. The smaller of 400 and 100 is 100, which lies before the
    // host's next line at 120, so it may go out.
    b.Say(joiner, "line 0 recording\nagreed 100\n");
    EXPECT_EQ(b.Read(early), "line 0 recording\nagreed 100\n");
    // Now all three lines match, and the smaller of 400 and 500 is the host's 400.
    b.Say(joiner, "line 120 key-down 37\nline 300 key-up 37\nagreed 500\n");
    EXPECT_EQ(b.Read(early), "line 120 key-down 37\nline 300 key-up 37\nagreed 400\n");
    // Players hear nothing of each other's uploads.
    EXPECT_EQ(b.Read(host), "");
    EXPECT_EQ(b.Read(joiner), "");

    // A late onlooker gets the whole record from the start, then follows live.
    const ConnId late = b.Open("203.0.113.10");
    b.Say(late, "watch " + code + " 1.0\n");
    EXPECT_EQ(b.Read(late), "watching\nline 0 recording\nline 120 key-down 37\n"
                            "line 300 key-up 37\nagreed 400\n");
    // Only the joiner has this line until the next call, so onlookers can't be given it yet.
    b.Say(joiner, "line 650 key-down 39\n");
    b.Say(host, "line 650 key-down 39\nagreed 700\n");
    // The joiner agreed through 500 before uploading this line: the agreed
    // time goes out right after the lines before it.
    EXPECT_EQ(b.Read(late), "agreed 500\nline 650 key-down 39\n");
    // Both onlookers had caught up to the same place, so from here they get the same bytes,
    // whenever they came.
    EXPECT_EQ(b.Read(early), "agreed 500\nline 650 key-down 39\n");

    // Pings are answered to anyone.
    b.Say(late, "ping\n");
    EXPECT_EQ(b.Read(late), "pong\n");

    // The joiner leaves: the host hears it; the room stays for its onlookers.
    b.lobby.Closed(joiner, b.now);
    // The host is told and stays connected: a joiner leaving does not close the room.
    EXPECT_EQ(b.Read(host), "peer-left\n");
    EXPECT_FALSE(b.lobby.Closing(early));
    // The host leaves: the room closes, its onlookers are told and let go.
    b.lobby.Closed(host, b.now);
    EXPECT_EQ(b.Read(early), "error room-closed\n");
    // True once the error has been read. Before that the lobby still holds the stream open for its
    // reason to go out.
    EXPECT_TRUE(b.lobby.ShouldClose(early));
    EXPECT_EQ(b.Read(late), "error room-closed\n");
    EXPECT_TRUE(b.lobby.ShouldClose(late));
    // The room and its record are given up at once, although the onlookers' connections have not
    // been reported closed yet.
    EXPECT_EQ(b.lobby.stats().rooms, 0u);
    EXPECT_EQ(b.lobby.stats().onlookers, 0u);
    EXPECT_EQ(b.lobby.stats().recordBytes, 0u);
}

TEST(Lobby, HostLeavingTellsTheJoinerAndJoinerLeavingFreesNoSlot) {
    Bench b;
    auto [host, code] = b.Host();
    const ConnId joiner = b.Join(code);
    // Takes the servers and "peer" off, so that the next read holds the error alone.
    b.Read(joiner);
    b.lobby.Closed(host, b.now);
    EXPECT_EQ(b.Read(joiner), "error room-closed\n");
    EXPECT_TRUE(b.lobby.ShouldClose(joiner));
    // The code is gone with the room.
    const ConnId again = b.Open("203.0.113.8");
    b.Say(again, "watch " + code + " 1.0\n");
    // The same word as for a code that never existed.
    EXPECT_EQ(b.Read(again), "error no-room\n");
}

TEST(Lobby, DisagreeingUploadsDisputeTheRoomForOnlookersOnly) {
    Bench b;
    auto [host, code] = b.Host();
    const ConnId joiner = b.Join(code);
    const ConnId onlooker = b.Open("203.0.113.9");
    b.Say(onlooker, "watch " + code + " 1.0\n");
    // Empties all three outputs, so that the checks below see only what the uploads cause.
    b.Read(host), b.Read(joiner), b.Read(onlooker);
    b.Say(host, "line 0 recording\nline 100 key-down 37\n");
    // The second line differs in its key, 39 against 37. The lobby compares the two uploads line
    // by line and stops at the first that differs.
    b.Say(joiner, "line 0 recording\nline 100 key-down 39\n");
    // Only the line both sent alike went out, then the dispute.
    EXPECT_EQ(b.Read(onlooker), "line 0 recording\nerror disagree\n");
    EXPECT_TRUE(b.lobby.ShouldClose(onlooker));
    // The players play on, unhindered; later uploads are let go.
    b.Say(host, "line 200 key-up 37\nping\n");
    // The line draws no answer and no error, and the ping behind it is still served.
    EXPECT_EQ(b.Read(host), "pong\n");
    EXPECT_FALSE(b.lobby.Closing(joiner));
    const ConnId late = b.Open("203.0.113.10");
    b.Say(late, "watch " + code + " 1.0\n");
    // A latecomer gets neither "watching" nor the one line that did agree, just the dispute.
    EXPECT_EQ(b.Read(late), "error disagree\n");
}

// A slow onlooker of a long record: its output stays bounded and is made from
// its place in the record as it drains; the players never wait on it.
TEST(Lobby, LateOnlookerCatchesUpAsItsOutputDrains) {
    Bench b;
    auto [host, code] = b.Host();
    const ConnId joiner = b.Join(code);
    b.Read(host), b.Read(joiner);
    // Lines waiting to be sent. Both players get the same batches, so the whole record is agreed.
    std::string uploads;
    std::string expected = "watching\n";
    for (int i = 0; i < 5000; ++i) {
        const std::string line = "line " + std::to_string(i * 10) + " key-down 37";
        uploads += line + "\n";
        expected += line + "\n";
        // About 350 lines make a batch of 8000 bytes. The second after each batch lets the
        // players' message allowance fill up again.
        if (uploads.size() > 8000) {
            b.Say(host, uploads);
            b.Say(joiner, uploads);
            uploads.clear();
            b.Advance(1000);
        }
    }
    // The last line is at 49990, so the agreed time of 50000 goes out after all the lines.
    b.Say(host, uploads + "agreed 50000\n");
    b.Say(joiner, uploads + "agreed 50000\n");
    expected += "agreed 50000\n";

    const ConnId late = b.Open("203.0.113.10");
    b.Say(late, "watch " + code + " 1.0\n");
    std::string got;
    // The largest output seen waiting at any one moment.
    size_t most = 0;
    // A reader that takes 1000 bytes at a time, while the players go on.
    for (int i = 0; i < 10000; ++i) {
        const std::string_view out = b.lobby.Outgoing(late);
        most = std::max(most, out.size());
        if (out.empty())
            break;
        // 1000 bytes usually end in the middle of a line, so the lobby has to go on from the exact
        // byte, not from the next line.
        const size_t n = std::min<size_t>(1000, out.size());
        got += out.substr(0, n);
        b.lobby.Wrote(late, n);
        // At most 51000 of about 114000 bytes have been read by now, so the new line joins a
        // record the onlooker is still catching up on.
        if (i == 50) {
            b.Say(host, "line 50010 key-up 37\n");
            b.Say(joiner, "line 50010 key-up 37\n");
            EXPECT_EQ(b.Read(host), "");
            EXPECT_FALSE(b.lobby.Closing(joiner));
        }
    }
    // The new line at 50010 comes behind "agreed 50000", although it was uploaded while older
    // lines were still waiting.
    EXPECT_EQ(got, expected + "line 50010 key-up 37\n") << got.substr(got.size() - 80);
    // Well below the 114000 bytes of the record: the lobby must not put all of it into the
    // onlooker's output at once.
    EXPECT_LE(most, 33u * 1024);
    EXPECT_EQ(b.Read(host), "");
}

// ---- Codes and guesses ----

TEST(Lobby, PlayerSlotIsSingleUseAndAWaitingRoomExpires) {
    Bench b;
    auto [host, code] = b.Host();
    const ConnId first = b.Open("203.0.113.7");
    b.Say(first, "join " + code + " 1.0\n");
    // Servers come first in the answer, so only the end is compared.
    EXPECT_TRUE(b.Read(first).ends_with("peer\n"));
    const ConnId second = b.Open("203.0.113.8");
    b.Say(second, "join " + code + " 1.0\n");
    EXPECT_EQ(b.Read(second), "error no-room\n");
    // Even after the joiner left.
    b.lobby.Closed(first, b.now);
    const ConnId third = b.Open("203.0.113.8");
    b.Say(third, "join " + code + " 1.0\n");
    EXPECT_EQ(b.Read(third), "error no-room\n");

    // A room nobody joins closes after kRoomWaitMs, pings or not.
    auto [lonely, lonelyCode] = b.Host("198.51.100.2");
    // Stops at the last step that ends before kRoomWaitMs; the one Advance after the loop then
    // reaches it. Both hosts ping after each step, so kIdleMs is not what closes a room here.
    for (int64_t t = 0; t + kPingMs < kRoomWaitMs; t += kPingMs) {
        b.Advance(kPingMs);
        b.Say(lonely, "ping\n");
        b.Say(host, "ping\n");
    }
    EXPECT_FALSE(b.lobby.Closing(lonely));
    b.Advance(kPingMs);
    // Nothing was read during the loop, so "room" and all the pongs are still in front of the
    // error.
    EXPECT_TRUE(b.Read(lonely).ends_with("pong\nerror idle\n"));
    EXPECT_TRUE(b.lobby.Closing(lonely));
    const ConnId late = b.Open("203.0.113.9");
    b.Say(late, "join " + lonelyCode + " 1.0\n");
    EXPECT_EQ(b.Read(late), "error no-room\n");
    // The joined room lives on.
    EXPECT_FALSE(b.lobby.Closing(host));
}

TEST(Lobby, GuessesAreLimitedPerAddress) {
    Bench b;
    auto [host, code] = b.Host();
    // Keeps the guess wrong even if the random source is changed and the room happens to get the
    // first choice as its code.
    const std::string wrong = code == "+2222-2222" ? "+3333-3333" : "+2222-2222";
    for (int64_t i = 0; i < kGuessesPerMinute; ++i) {
        const ConnId c = b.Open("203.0.113.7");
        b.Say(c, "join " + wrong + " 1.0\n");
        EXPECT_EQ(b.Read(c), "error no-room\n");
        // Closed each time, so that the limit on connections per address is not the one that
        // answers.
        b.lobby.Closed(c, b.now);
    }
    // Now even the right code is refused from there: a guess that hits is no different.
    const ConnId right = b.Open("203.0.113.7");
    b.Say(right, "watch " + code + " 1.0\n");
    // Refused before the code is looked at: "watching" or "no-room" here would tell a guesser
    // something.
    EXPECT_EQ(b.Read(right), "error slow-down\n");
    b.lobby.Closed(right, b.now);
    // Another address is not held up.
    const ConnId other = b.Open("203.0.113.8");
    b.Say(other, "watch " + code + " 1.0\n");
    EXPECT_EQ(b.Read(other), "watching\n");
    // A guess comes back every 60 / kGuessesPerMinute seconds.
    b.Advance(60000 / kGuessesPerMinute);
    const ConnId later = b.Open("203.0.113.7");
    b.Say(later, "join " + code + " 1.0\n");
    EXPECT_TRUE(b.Read(later).ends_with("peer\n"));
}

TEST(Lobby, AnotherVersionIsToldSoAndCostsNoGuess) {
    Bench b;
    auto [host, code] = b.Host();
    // Two rounds more than the guesses allowed: if a wrong version used one up, the last rounds
    // would read "slow-down".
    for (int64_t i = 0; i < kGuessesPerMinute + 2; ++i) {
        const ConnId c = b.Open("203.0.113.7");
        b.Say(c, "join " + code + " 0.9\n");
        EXPECT_EQ(b.Read(c), "error version\n");
        b.lobby.Closed(c, b.now);
    }
}

// ---- Limits ----

struct Limit {
    // Shown with a failure through SCOPED_TRACE, since all limits run inside one test.
    const char* name;
    std::function<void(Bench&)> run; // up to the limit is served; past it refused
};

// A different address for each i below 2^24: 257 gives 10.0.1.1. None falls in 203.0.113.x, so the
// one-too-many attempts come from an address that has used up nothing.
std::string Address(size_t i) {
    return "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
           std::to_string(i % 256);
}

TEST(Lobby, EveryLimitHolds) {
    const Limit limits[] = {
        {"kMaxLine",
         [](Bench& b) {
             auto [host, code] = b.Host();
             const ConnId j = b.Open("203.0.113.7");
             b.Say(j, "join " + code + " 1.0\n");
             b.Read(host), b.Read(j);
             // kMaxLine counts the newline too: 5 for "cand ", kMaxLine - 6 letters and 1 for the
             // newline make exactly kMaxLine.
             const std::string longest = "cand " + std::string(kMaxLine - 6, 'c');
             b.Say(host, longest + "\n");
             EXPECT_EQ(b.Read(j), longest + "\n");
             b.Say(host, "cand " + std::string(kMaxLine - 5, 'c') + "\n");
             EXPECT_EQ(b.Read(host), "error bad-message\n");
             // Unfinished, it is refused as soon as it is too long.
             const ConnId k = b.Open();
             // A newline could still end this in time, so it is waited for. With one byte more no
             // ending would fit.
             b.Say(k, std::string(kMaxLine - 1, 'p'));
             EXPECT_FALSE(b.lobby.Closing(k));
             b.Say(k, "p");
             EXPECT_EQ(b.Read(k), "error bad-message\n");
         }},
        {"kMaxVersion",
         [](Bench& b) {
             const ConnId ok = b.Open();
             b.Say(ok, "host " + std::string(kMaxVersion, 'v') + "\n");
             EXPECT_TRUE(b.Read(ok).starts_with("room +"));
             const ConnId over = b.Open();
             b.Say(over, "host " + std::string(kMaxVersion + 1, 'v') + "\n");
             // A version too long gets the word for a malformed message; "version" is kept for one
             // that differs from the room's.
             EXPECT_EQ(b.Read(over), "error bad-message\n");
         }},
        {"kMaxRooms",
         [](Bench& b) {
             for (size_t i = 0; i < kMaxRooms; ++i) {
                 // Moves to a new address after every kMaxRoomsPerAddress rooms, so the limit on
                 // the whole lobby is reached and not the one per address.
                 const ConnId h = b.Open(Address(i / kMaxRoomsPerAddress));
                 b.Say(h, "host 1.0\n");
                 // ASSERT ends the loop at the first refusal and i tells which room it was.
                 ASSERT_FALSE(b.lobby.Closing(h)) << i;
             }
             EXPECT_EQ(b.lobby.stats().rooms, kMaxRooms);
             const ConnId over = b.Open("203.0.113.1");
             b.Say(over, "host 1.0\n");
             EXPECT_EQ(b.Read(over), "error full\n");
         }},
        {"kMaxRoomsPerAddress",
         [](Bench& b) {
             std::vector<ConnId> hosts;
             for (size_t i = 0; i < kMaxRoomsPerAddress; ++i)
                 hosts.push_back(b.Host("203.0.113.1").first);
             const ConnId over = b.Open("203.0.113.1");
             b.Say(over, "host 1.0\n");
             EXPECT_EQ(b.Read(over), "error full\n");
             // Another address still gets its room, so the refusal above was not the whole lobby
             // being full.
             EXPECT_TRUE(b.Host("203.0.113.2").second.starts_with("+"));
             // A room that closes frees its place.
             b.lobby.Closed(hosts[0], b.now);
             EXPECT_TRUE(b.Host("203.0.113.1").second.starts_with("+"));
         }},
        {"kMaxConnections",
         [](Bench& b) {
             for (size_t i = 0; i < kMaxConnections; ++i)
                 ASSERT_TRUE(b.lobby.Open(Address(i / kMaxConnectionsPerAddress), b.now)) << i;
             // Past this limit there is no connection to write an error to: Open returns no id at
             // all.
             EXPECT_FALSE(b.lobby.Open("203.0.113.1", b.now));
         }},
        {"kMaxConnectionsPerAddress",
         [](Bench& b) {
             std::vector<ConnId> ids;
             for (size_t i = 0; i < kMaxConnectionsPerAddress; ++i)
                 ids.push_back(b.Open("203.0.113.1"));
             EXPECT_FALSE(b.lobby.Open("203.0.113.1", b.now));
             EXPECT_TRUE(b.lobby.Open("203.0.113.2", b.now));
             // The place is given back when the caller reports the close.
             b.lobby.Closed(ids[0], b.now);
             EXPECT_TRUE(b.lobby.Open("203.0.113.1", b.now));
         }},
        {"kMaxAddresses",
         [](Bench& b) {
             // Addresses that only guessed are remembered a minute after they left.
             for (size_t i = 0; i < kMaxAddresses; ++i) {
                 // One guess each and then gone. The lobby has to keep the address while the guess
                 // is being made good, or leaving and coming back would wipe it out.
                 const ConnId c = b.Open(Address(i));
                 b.Say(c, "watch +2222-2222 1.0\n");
                 b.lobby.Closed(c, b.now);
             }
             // No connection is open at this point; the remembered addresses alone fill the table.
             EXPECT_FALSE(b.lobby.Open("203.0.113.1", b.now));
             b.Advance(60000 / kGuessesPerMinute);
             // One guess was used, so after the time for one to come back there is nothing left to
             // remember.
             EXPECT_EQ(b.lobby.stats().addresses, 0u);
             EXPECT_TRUE(b.lobby.Open("203.0.113.1", b.now));
         }},
        {"kMaxOnlookersPerRoom",
         [](Bench& b) {
             auto [host, code] = b.Host();
             for (size_t i = 0; i < kMaxOnlookersPerRoom; ++i) {
                 // Each onlooker has an address of its own, which keeps the limit on connections
                 // per address out of the way.
                 const ConnId o = b.Open(Address(i));
                 b.Say(o, "watch " + code + " 1.0\n");
                 ASSERT_EQ(b.Read(o), "watching\n");
             }
             const ConnId over = b.Open("203.0.113.1");
             b.Say(over, "watch " + code + " 1.0\n");
             // The room is full for onlookers; the word is the same as for too many rooms.
             EXPECT_EQ(b.Read(over), "error full\n");
         }},
        {"kMessagesPerSecond and kMessageBurst",
         [](Bench& b) {
             const ConnId c = b.Open();
             std::string pings;
             // A connection that has been quiet may send this many messages at once.
             for (int64_t i = 0; i < kMessageBurst; ++i)
                 pings += "ping\n";
             b.Say(c, pings);
             EXPECT_FALSE(b.lobby.Closing(c));
             b.Read(c);
             // One second makes good kMessagesPerSecond messages.
             b.Advance(1000);
             // "ping\n" is five bytes, so this cuts off exactly kMessagesPerSecond pings. It needs
             // kMessageBurst to be no smaller, because pings holds only that many.
             b.Say(c, pings.substr(0, 5 * kMessagesPerSecond));
             EXPECT_FALSE(b.lobby.Closing(c));
             // No time has passed since the allowance was used up, so a single message is too
             // many.
             b.Say(c, "ping\n");
             const std::string out = b.Read(c);
             EXPECT_TRUE(out.ends_with("pong\nerror too-much\n")) << out.substr(out.size() - 40);
         }},
        {"kMaxRecordLines",
         [](Bench& b) {
             auto [host, code] = b.Host();
             const ConnId j = b.Open("203.0.113.7");
             b.Say(j, "join " + code + " 1.0\n");
             const ConnId o = b.Open("203.0.113.8");
             b.Say(o, "watch " + code + " 1.0\n");
             for (size_t i = 0; i < kMaxRecordLines; ++i) {
                 // Every 1000 lines the clock moves on to refill the players' message allowance,
                 // and the onlooker pings so that it does not go idle.
                 if (i % 1000 == 0) {
                     b.Advance(5000);
                     b.Say(o, "ping\n");
                     // Taken in between, so that the last read covers only the lines after the
                     // last round thousand.
                     b.Read(o);
                 }
                 b.Say(host, "line 1\n");
                 b.Say(j, "line 1\n");
             }
             EXPECT_FALSE(b.lobby.Closing(o));
             EXPECT_EQ(b.Read(o).size(), 7u * (kMaxRecordLines % 1000));
             // The host alone goes past the limit; the joiner need not send its copy for the
             // record to end. The ping shows that the host is still served.
             b.Say(host, "line 1\nping\n");
             EXPECT_EQ(b.Read(o), "error too-much\n");
             EXPECT_TRUE(b.Read(host).ends_with("pong\n"));
             EXPECT_FALSE(b.lobby.Closing(host));
             EXPECT_FALSE(b.lobby.Closing(j));
         }},
        {"kMaxRecordBytes",
         [](Bench& b) {
             auto [host, code] = b.Host();
             const ConnId j = b.Open("203.0.113.7");
             b.Say(j, "join " + code + " 1.0\n");
             const ConnId o = b.Open("203.0.113.8");
             b.Say(o, "watch " + code + " 1.0\n");
             const std::string line(1000, 'r');
             // The division rounds down: a limit of 2500 bytes would take two lines of 1000, and
             // the one after the loop would be the first not to fit.
             for (size_t i = 0; i < kMaxRecordBytes / line.size(); ++i) {
                 b.Say(host, "line " + line + "\n");
                 b.Say(j, "line " + line + "\n");
                 b.Read(o);
                 // Keeps each player at 100 lines a second. The whole loop has to stay shorter
                 // than kIdleMs, because the onlooker sends nothing meanwhile.
                 b.Advance(10);
             }
             EXPECT_FALSE(b.lobby.Closing(o));
             b.Say(host, "line " + line + "\n");
             // The onlooker is let go before the line that broke the limit would be agreed.
             EXPECT_TRUE(b.Read(o).ends_with("error too-much\n"));
             EXPECT_LE(b.lobby.stats().recordBytes, kMaxRecordBytes);
             const ConnId late = b.Open("203.0.113.9");
             b.Say(late, "watch " + code + " 1.0\n");
             // The room remembers that its record ended, so a newcomer is turned away without
             // "watching".
             EXPECT_EQ(b.Read(late), "error too-much\n");
         }},
        {"kMaxOutgoing",
         [](Bench& b) {
             // A joiner that never reads while its host sends candidates.
             auto [host, code] = b.Host();
             const ConnId j = b.Open("203.0.113.7");
             b.Say(j, "join " + code + " 1.0\n");
             // 1006 bytes with the verb and the newline.
             const std::string cand = "cand " + std::string(1000, 'c') + "\n";
             // Leaves 1200 bytes free for the servers and "peer", which the joiner has not read
             // either.
             for (size_t i = 0; i < (kMaxOutgoing - 1200) / cand.size(); ++i)
                 b.Say(host, cand);
             EXPECT_FALSE(b.lobby.Closing(j));
             // At most 1200 + 1005 bytes can be free after the loop, so these 3018 pass the limit.
             b.Say(host, cand + cand + cand);
             // True at once, without the wait for a reason to go out: a stream that isn't read
             // could not deliver one.
             EXPECT_TRUE(b.lobby.ShouldClose(j));
             EXPECT_EQ(b.lobby.Outgoing(j), "");
             // The host only loses its peer; what it had waiting is still there from the
             // beginning.
             EXPECT_EQ(b.Read(host).substr(0, 5), "stun ");
         }},
        {"kIdleMs",
         [](Bench& b) {
             const ConnId pinging = b.Open();
             b.Say(pinging, "host 1.0\n");
             const ConnId quiet = b.Open();
             b.Say(quiet, "host 1.0\n");
             b.Advance(kIdleMs - 100);
             b.Say(pinging, "ping\n");
             // The quiet host has now said nothing for exactly kIdleMs, the pinging one for 100
             // ms.
             b.Advance(100);
             EXPECT_FALSE(b.lobby.Closing(pinging));
             EXPECT_TRUE(b.Read(quiet).ends_with("error idle\n"));
             // Bytes without a whole line do not count.
             b.Say(pinging, "pin");
             // The last whole message, the ping, is now kIdleMs old, while "pin" is 100 ms
             // younger. If a piece of a line counted, the connection would still be open.
             b.Advance(kIdleMs - 100);
             EXPECT_TRUE(b.Read(pinging).ends_with("error idle\n"));
         }},
        {"kFirstMessageMs",
         [](Bench& b) {
             const ConnId c = b.Open();
             b.Say(c, "ping\n"); // a ping is no first message
             b.Advance(kFirstMessageMs);
             // The ping is answered, but it does not put off the deadline for saying what the
             // connection is for.
             EXPECT_EQ(b.Read(c), "pong\nerror idle\n");
         }},
        {"kLingerMs",
         [](Bench& b) {
             const ConnId c = b.Open();
             b.Say(c, "nonsense\n");
             // Closing means that the connection is given up and no longer listened to;
             // ShouldClose means that the caller may now cut the stream.
             EXPECT_TRUE(b.lobby.Closing(c));
             EXPECT_FALSE(b.lobby.ShouldClose(c)); // its reason is still to go out
             // A peer that does not read its reason can hold the stream this long and no longer.
             b.Advance(kLingerMs);
             EXPECT_TRUE(b.lobby.ShouldClose(c));
         }},
    };
    for (const Limit& l : limits) {
        SCOPED_TRACE(l.name);
        // A fresh lobby for each limit, so that connections, guesses and time used up by one do
        // not count in the next.
        Bench b;
        l.run(b);
    }
}

// ---- Bad messages ----

TEST(Lobby, BadMessagesAreAnsweredAndClosed) {
    struct Case {
        const char* name;
        bool joined; // said after a room is joined, as its host
        // A std::string because one case has a NUL inside: built from the literal alone it would
        // end there, so that case gives its length of 10.
        std::string text;
    };
    const Case cases[] = {
        {"unknown verb", false, "hello\n"},
        {"no first message", false, "cand-done\n"},
        {"a field too many", false, "host 1.0 extra\n"},
        {"a field short", false, "join +2222-2222\n"},
        {"double space", false, "host  1.0\n"},
        {"trailing space", false, "ping \n"},
        {"carriage return", false, "host 1.0\r\n"},
        {"NUL", false, std::string("host 1\0.0\n", 10)},
        {"tab", false, "host\t1.0\n"},
        {"empty line", false, "\n"},
        {"the lobby's own word", false, "pong\n"},
        {"host twice", true, "host 1.0\n"},
        {"join when hosting", true, "join +2222-2222 1.0\n"},
        {"agreed not a number", true, "agreed 12a\n"},
        {"agreed negative", true, "agreed -5\n"},
        {"agreed past the longest time", true, "agreed 2147483648\n"},
        {"agreed with a leading zero", true, "agreed 0100\n"},
        {"agreed going back", true, "agreed 500\nagreed 499\n"},
        {"empty line upload", true, "line \n"},
        {"cred one field", true, "cred only\n"},
    };
    // The text must come back as one error and nothing else, so a case with two messages, such as
    // "agreed 500" then 499, also shows that the first was accepted in silence.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        // A room is open in the unjoined cases too, but the bad text comes from a connection that
        // has no part in it.
        auto [host, code] = b.Host();
        if (c.joined) {
            const ConnId j = b.Open("203.0.113.7");
            b.Say(j, "join " + code + " 1.0\n");
            b.Read(host), b.Read(j);
            b.Say(host, c.text);
            EXPECT_EQ(b.Read(host), "error bad-message\n");
            // The bad message costs the host its connection, and with the host the room goes too.
            EXPECT_EQ(b.Read(j), "error room-closed\n");
        } else {
            const ConnId x = b.Open("203.0.113.7");
            b.Say(x, c.text);
            EXPECT_EQ(b.Read(x), "error bad-message\n");
            // The error has been read just above, so nothing holds the stream open any more.
            EXPECT_TRUE(b.lobby.ShouldClose(x));
            // What follows on the stream is not looked at.
            b.Say(x, "ping\n");
            EXPECT_EQ(b.Read(x), "");
        }
    }
    // Words that belong to a player's place elsewhere.
    const struct {
        const char* name;
        const char* text;
        // If false, the words come from a host that is still waiting alone.
        bool onlooker;
    } misplaced[] = {
        {"ICE words before the peer", "cand 1 1 UDP 1 10.0.0.1 1 typ host\n", false},
        {"an upload before the peer", "line 0 recording\n", false},
        {"an onlooker uploading", "line 0 recording\n", true},
        {"an onlooker's ICE words", "cred a b\n", true},
    };
    for (const auto& m : misplaced) {
        SCOPED_TRACE(m.name);
        Bench b;
        auto [host, code] = b.Host();
        // No joiner has come, so the host has no peer to send candidates to and no game to record.
        ConnId who = host;
        if (m.onlooker) {
            who = b.Open("203.0.113.9");
            b.Say(who, "watch " + code + " 1.0\n");
            b.Read(who);
        }
        b.Say(who, m.text);
        EXPECT_EQ(b.Read(who), "error bad-message\n");
    }
}

TEST(Lobby, AnUnknownCodeOrNoCodeIsNoRoom) {
    Bench b;
    auto [host, code] = b.Host();
    // The first is well formed, but no room has it, because the counter behind the codes starts at
    // 1. The other two are not codes at all and get the same answer, not "bad-message".
    for (const std::string named : {"+2222-2222", "nonsense", "+22"}) {
        const ConnId c = b.Open("203.0.113.7");
        b.Say(c, "watch " + named + " 1.0\n");
        EXPECT_EQ(b.Read(c), "error no-room\n") << named;
    }
    // Codes are read leniently on the wire too.
    const ConnId lower = b.Open("203.0.113.8");
    // Leaves out the "-", so "+2622-2222" is sent as "+26222222".
    std::string typed = code.substr(0, 5) + code.substr(6);
    for (char& ch : typed)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    b.Say(lower, "watch " + typed + " 1.0\n");
    EXPECT_EQ(b.Read(lower), "watching\n");
}

} // namespace
