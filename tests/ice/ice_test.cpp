// The ICE pipe through its loader: two pipes in one process find each other
// with host candidates on loopback, or through a coturn started here on
// loopback, and carry datagrams both ways. Every wait is bounded.
#include "support/ice_pair.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace mofuron;
using mofuron::testing::IcePair;

// Upper limit in milliseconds for a single wait, not a delay: the loops leave as soon as they have
// what they need. The test that expects failure allows twice this.
constexpr int kWaitMs = 10000;

// Limits gathering to one address and names no TURN server, so a pipe opened with this has just
// host candidates to offer.
ice::Config OnLoopback(const std::string& address) {
    ice::Config c;
    c.localAddresses = {address};
    return c;
}

// Tells whether this machine has the address at all, for instance ::1 where IPv6 is switched off.
// The port stays 0 from the zeroed structures, so the kernel picks a free one and a busy port
// cannot spoil the answer.
bool CanBind(const std::string& address) {
    sockaddr_in6 a6{};
    sockaddr_in a4{};
    // A colon occurs in IPv6 addresses and not in dotted IPv4 ones.
    const bool v6 = address.find(':') != std::string::npos;
    const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    bool ok;
    if (v6) {
        a6.sin6_family = AF_INET6;
        inet_pton(AF_INET6, address.c_str(), &a6.sin6_addr);
        ok = bind(fd, reinterpret_cast<sockaddr*>(&a6), sizeof a6) == 0;
    } else {
        a4.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &a4.sin_addr);
        ok = bind(fd, reinterpret_cast<sockaddr*>(&a4), sizeof a4) == 0;
    }
    close(fd);
    return ok;
}

// Byte i is from * 100 + n + i, cut to 8 bits, so content shows sender and number. Datagram(1, 29)
// starts with 129 and ends with 129 + 119 = 248. Numbers 256 apart give equal datagrams.
std::vector<uint8_t> Datagram(int from, int n) {
    std::vector<uint8_t> d(120);
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<uint8_t>(from * 100 + n + static_cast<int>(i));
    return d;
}

// Sends count datagrams each way and checks each arrives whole, from kPeer.
void ExchangeDatagrams(IcePair& pair, int count) {
    // Everything is sent before anything is read, so count must not exceed
    // ice::kMaxQueuedArrivals, beyond which arrivals are dropped. A failed ASSERT leaves only this
    // helper, not the calling test.
    for (int n = 0; n < count; ++n)
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(pair.side[i]->Send(net::Endpoint{}, Datagram(i, n)));
    for (int i = 0; i < 2; ++i) {
        std::vector<std::vector<uint8_t>> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        std::array<uint8_t, 1500> buffer{};
        while (got.size() < static_cast<size_t>(count) && std::chrono::steady_clock::now() < end) {
            pair.Pump(50);
            // Empties the queue before pumping again. The buffer is reused for each arrival, so
            // the bytes are copied out at once.
            while (std::optional<net::Arrival> a = pair.side[i]->Receive(buffer)) {
                EXPECT_EQ(a->from, ice::kPeer);
                got.emplace_back(buffer.begin(), buffer.begin() + static_cast<long>(a->size));
            }
        }
        // Loopback keeps the order and loses nothing at this rate.
        ASSERT_EQ(got.size(), static_cast<size_t>(count)) << "side " << i;
        // What side i received was sent by the other side, hence 1 - i.
        for (int n = 0; n < count; ++n)
            EXPECT_EQ(got[n], Datagram(1 - i, n)) << "side " << i << " datagram " << n;
        // The counters run for the life of the pipe, so these exact totals hold only for the first
        // exchange on a pair. A Send refused before the connection is not counted as out.
        EXPECT_EQ(pair.side[i]->stats().datagramsIn, static_cast<uint64_t>(count));
        EXPECT_EQ(pair.side[1 - i]->stats().datagramsOut, static_cast<uint64_t>(count));
    }
}

class IceLoopback : public ::testing::TestWithParam<const char*> {};

TEST_P(IceLoopback, HostCandidatesConnectDirectlyAndCarryDatagramsBothWays) {
    const std::string address = GetParam();
    // A machine without this address family skips the case instead of failing it.
    if (!CanBind(address))
        GTEST_SKIP() << address << " cannot be bound here";
    std::string error;
    auto pair = IcePair::Open(OnLoopback(address), OnLoopback(address), error);
    ASSERT_NE(pair, nullptr) << error;
    // Nothing goes before a path is found.
    EXPECT_FALSE(pair->side[0]->Send(net::Endpoint{}, Datagram(0, 0)));

    ASSERT_TRUE(pair->Connect(kWaitMs))
        << (pair->outcome[0] ? pair->outcome[0]->text : "no outcome");
    EXPECT_TRUE(pair->refused.empty()) << pair->refused.front();
    const std::string family = address.find(':') != std::string::npos ? "IPv6" : "IPv4";
    for (const auto& o : pair->outcome) {
        EXPECT_FALSE(o->relayed);
        EXPECT_EQ(o->text, family + " direct");
    }
    for (const auto& lines : pair->candidates) {
        // With no lines at all the loop below would pass without checking anything.
        ASSERT_FALSE(lines.empty());
        for (const std::string& line : lines)
            EXPECT_NE(line.find(" typ host"), std::string::npos) << line;
    }
    ExchangeDatagrams(*pair, 30);
}

INSTANTIATE_TEST_SUITE_P(Families, IceLoopback, ::testing::Values("127.0.0.1", "::1"));

TEST(IcePipe, RefusesWhatIsNoCandidateAndMoreThanItsShare) {
    std::string error;
    auto pipe = ice::Open(OnLoopback("127.0.0.1"), error);
    ASSERT_NE(pipe, nullptr) << error;
    // A well-formed line from which most of the bad ones are made by one change, so that each is
    // refused for its own reason. substr(2), for example, cuts off just the "a=".
    const std::string good = "a=candidate:1 1 UDP 2013266431 127.0.0.1 40000 typ host";
    const struct {
        const char* why;
        std::string line;
    } bad[] = {
        {"empty", ""},
        {"no a= prefix", good.substr(2)},
        {"junk after the prefix", "a=candidate:garbage"},
        {"a field missing", "a=candidate:1 1 UDP 2013266431 127.0.0.1 typ host"},
        {"two spaces", "a=candidate:1  1 UDP 2013266431 127.0.0.1 40000 typ host"},
        {"a name without its value", good + " raddr"},
        {"a port in letters", "a=candidate:1 1 UDP 2013266431 127.0.0.1 port typ host"},
        {"a name, not an address", "a=candidate:1 1 UDP 2013266431 example.org 40000 typ host"},
        {"second component", "a=candidate:1 2 UDP 2013266431 127.0.0.1 40000 typ host"},
        {"ICE over TCP", "a=candidate:1 1 TCP 2013266431 127.0.0.1 40000 typ host tcptype active"},
        {"TCP without its tcptype", "a=candidate:1 1 TCP 2013266431 127.0.0.1 40000 typ host"},
        {"control character", good + "\r"},
        {"NUL inside", good.substr(0, 20) + std::string(1, '\0') + good.substr(20)},
        {"over the length", good + " " + std::string(ice::kMaxCandidateLine, 'x')},
        {"unknown type", "a=candidate:1 1 UDP 2013266431 127.0.0.1 40000 typ bogus"},
    };
    // The refused lines must not use up the share either: the full kMaxCandidates are still
    // accepted after them.
    for (const auto& b : bad)
        EXPECT_FALSE(pipe->AddRemoteCandidate(b.line)) << b.why;

    // Up to kMaxCandidates are taken, whatever comes after.
    for (size_t n = 0; n < ice::kMaxCandidates; ++n)
        EXPECT_TRUE(pipe->AddRemoteCandidate("a=candidate:" + std::to_string(n + 1) +
                                             " 1 UDP 2013266431 127.0.0.1 " +
                                             std::to_string(40000 + n) + " typ host"))
            << n;
    // Well formed like those before it, so only the limit can refuse it.
    EXPECT_FALSE(
        pipe->AddRemoteCandidate("a=candidate:99 1 UDP 2013266431 127.0.0.1 41000 typ host"));
}

TEST(IcePipe, ArrivalsBeyondTheQueueAreDroppedAndCounted) {
    std::string error;
    auto pair = IcePair::Open(OnLoopback("127.0.0.1"), OnLoopback("127.0.0.1"), error);
    ASSERT_NE(pair, nullptr) << error;
    ASSERT_TRUE(pair->Connect(kWaitMs));
    // Three times what the queue holds, so it overflows even if some sends are refused.
    constexpr int kFlood = 3 * static_cast<int>(ice::kMaxQueuedArrivals);
    // Counts only the datagrams Send accepted; the sums below are compared with this, not with
    // kFlood.
    int sent = 0;
    for (int n = 0; n < kFlood; ++n) {
        sent += pair->side[0]->Send(net::Endpoint{}, Datagram(0, n)) ? 1 : 0;
        if (n % 64 == 63) // the kernel's buffer is no part of this test
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Nothing is received from this side until the counts are settled, since taking one out would
    // make room for another.
    ice::Pipe& flooded = *pair->side[1];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    // Waits until each accepted datagram has been either queued or dropped. The pipe works in its
    // own thread, so the counts go on rising after the last Send.
    while (flooded.stats().datagramsIn + flooded.stats().dropped < static_cast<uint64_t>(sent) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One copy of the counters, so the three checks speak of the same moment.
    const ice::Stats s = flooded.stats();
    EXPECT_EQ(s.datagramsIn, ice::kMaxQueuedArrivals);
    EXPECT_EQ(s.datagramsIn + s.dropped, static_cast<uint64_t>(sent));
    EXPECT_GT(s.dropped, 0u);

    // The queue holds the first ones, in order, and no more.
    std::array<uint8_t, 1500> buffer{};
    size_t taken = 0;
    while (std::optional<net::Arrival> a = flooded.Receive(buffer)) {
        ASSERT_EQ(a->size, 120u);
        // Comparing first bytes is enough to show the order: they count 0, 1, 2 and so on,
        // starting again at 0 after 255.
        EXPECT_EQ(buffer[0], Datagram(0, static_cast<int>(taken))[0]);
        ++taken;
    }
    EXPECT_EQ(taken, ice::kMaxQueuedArrivals);
}

// Ending a pipe must end its thread and agent whatever it is doing; under the
// leak checker this also shows nothing is left behind.
TEST(IcePipe, EndsCleanlyWhileGatheringOrConnecting) {
    // Stage 0 ends the pair straight after Open, stage 1 after one pump, and stage 2 after both
    // pumps.
    for (int stage = 0; stage < 3; ++stage) {
        // The pair is destroyed as the lambda returns, so the future becomes ready only once the
        // destructors have finished. That lets the test put a time limit on them.
        auto ended = std::async(std::launch::async, [stage] {
            std::string error;
            ice::Config a = OnLoopback("127.0.0.1");
            // A TURN server that never answers keeps gathering going.
            a.turn = {{"127.0.0.1:9", "u", "p"}};
            auto pair = IcePair::Open(a, OnLoopback("127.0.0.1"), error);
            if (pair == nullptr)
                return false;
            if (stage >= 1)
                pair->Pump(0);
            if (stage >= 2)
                pair->Pump(20);
            return true;
        });
        ASSERT_EQ(ended.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready)
            << "stage " << stage;
        EXPECT_TRUE(ended.get()) << "stage " << stage;
    }
}

TEST(IcePipe, FailsForThePlayerWhenNoPathWorks) {
    std::string error;
    auto pipe = ice::Open(OnLoopback("127.0.0.1"), error);
    ASSERT_NE(pipe, nullptr) << error;
    // Made-up credentials of the shortest lengths ICE allows: 4 characters for the name and 22 for
    // the password.
    pipe->SetRemoteCredentials("abcd", "abcdefghijklmnopqrstuv");
    // A port nothing listens on: every check goes unanswered or refused.
    ASSERT_TRUE(pipe->AddRemoteCandidate("a=candidate:1 1 UDP 2013266431 127.0.0.1 9 typ host"));
    // Ends the list, so the dead port is the one path there is to try.
    pipe->RemoteCandidatesDone();
    std::optional<ice::Event> outcome;
    // Failure takes longer to establish than success, because unanswered checks have to run out
    // first.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * kWaitMs);
    while (!outcome && std::chrono::steady_clock::now() < end) {
        // Sleeps until the pipe signals an event, but at most 100 ms, so the deadline is still
        // looked at when nothing happens.
        pollfd fd{pipe->wakeFd(), POLLIN, 0};
        poll(&fd, 1, 100);
        // Takes out all waiting events and keeps only the one that settles the matter.
        while (std::optional<ice::Event> e = pipe->NextEvent())
            if (e->kind == ice::Event::Kind::Connected || e->kind == ice::Event::Kind::Failed)
                outcome = e;
    }
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, ice::Event::Kind::Failed);
    EXPECT_EQ(outcome->text, "相手への経路が見つかりません");
    EXPECT_FALSE(pipe->Send(net::Endpoint{}, Datagram(0, 0)));
}

// Away from the module (a copy of a program that opens a pipe, in a folder of
// its own), Open says why, for the player.
TEST(IceLoader, LooksOnlyBesideTheProgramAndWhereItIsInstalled) {
    // Must be a writable array: mkdtemp replaces the six X characters in place.
    char tmpl[] = "/tmp/ice-lonely-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string folder = tmpl;
    const std::string copy = folder + "/lonely_open";
    // The copy runs only if cp succeeded, and its error output joins the text read below.
    const std::string command = "cp " MOFURON_LONELY_OPEN " " + copy + " && " + copy + " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char chunk[512];
    while (size_t got = fread(chunk, 1, sizeof chunk, out))
        text.append(chunk, got);
    // The program returns 0 when Open failed and 1 when a pipe opened, so 0 is the wanted result
    // here. A failed cp also gives a nonzero status.
    const int status = pclose(out);
    // The file goes first, as rmdir removes only empty folders. Both go before the checks.
    unlink(copy.c_str());
    rmdir(folder.c_str());
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("libmofuron-ice.so"), std::string::npos) << text;
    EXPECT_NE(text.find("読み込めません"), std::string::npos) << text;
}

} // namespace
