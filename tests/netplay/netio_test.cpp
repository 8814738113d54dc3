// The UDP socket, the resolver and the lobby's TCP stream of network play, on
// loopback (127.0.0.1 and ::1) only: what a player types, where it leads, the
// connection layer over real sockets of both families, and the stream.
#include "net/link.h"
#include "netplay/resolver.h"
#include "netplay/tcpstream.h"
#include "netplay/udpsocket.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace mofuron;
using net::Endpoint;
using netplay::HostPort;
using netplay::ParseHostPort;
using netplay::Resolver;
using netplay::TcpStream;
using netplay::UdpSocket;

namespace {

// The port the tests expect wherever the text names none: "example.org" has to come out as port
// 47650, while "example.org:1234" keeps its own 1234.
constexpr uint16_t kDefault = 47650;

// Port 0 only fills the place here. Tests take a copy with the port they need through WithPort,
// and these constants stay as they are.
const Endpoint kLoop4 = Endpoint::V4({127, 0, 0, 1}, 0);
const Endpoint kLoop6 = Endpoint::V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0);

// ---- What a player types ----

TEST(NetAddress, ReadsEveryFormAndNeverSplitsABareIPv6Address) {
    struct Case {
        const char* text;
        const char* host;
        uint16_t port;
    };
    // Two or more colons outside brackets make the whole text a host, so "2001:db8::47" keeps its
    // 47 and gets the default port. An IPv6 address can carry a port only in brackets, which are
    // dropped from the host, while a zone such as %eth0 stays part of it.
    const Case cases[] = {
        {"example.org", "example.org", kDefault},
        {"example.org:1234", "example.org", 1234},
        {"192.0.2.7", "192.0.2.7", kDefault},
        {"192.0.2.7:65535", "192.0.2.7", 65535},
        {"[::1]:5000", "::1", 5000},
        {"[::1]", "::1", kDefault},
        {"::1", "::1", kDefault},
        {"2001:db8::47", "2001:db8::47", kDefault},
        {"2001:db8:0:0:1:2:3:4", "2001:db8:0:0:1:2:3:4", kDefault},
        {"fe80::1%eth0", "fe80::1%eth0", kDefault},
        {"[fe80::1%eth0]:9", "fe80::1%eth0", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        const auto hp = ParseHostPort(c.text, kDefault, why);
        // The assertion has to stop the test here, because the next line dereferences hp, which is
        // empty when the text was refused.
        ASSERT_TRUE(hp) << why;
        EXPECT_EQ(*hp, (HostPort{c.host, c.port}));
    }
}

TEST(NetAddress, RefusesWhatIsNoAddressSayingWhy) {
    struct Case {
        std::string text;
        const char* why;
    };
    // The ports 0 and 65536 lie just outside the range at either end. "+80" and "80a" are texts
    // that a lenient number reader would take as 80. Empty brackets are reported as a bracket
    // mistake and not as a lacking host.
    const Case cases[] = {
        {"", "no host given"},
        {":47650", "no host given"},
        {"[]:47650", "only an IPv6 address goes in brackets"},
        {"[192.0.2.7]:1", "only an IPv6 address goes in brackets"},
        {"host:", "the port is a number from 1 to 65535, not ''"},
        {"host:0", "the port is a number from 1 to 65535, not '0'"},
        {"host:65536", "the port is a number from 1 to 65535, not '65536'"},
        {"host:+80", "the port is a number from 1 to 65535, not '+80'"},
        {"host:80a", "the port is a number from 1 to 65535, not '80a'"},
        {"[::1]:", "the port is a number from 1 to 65535, not ''"},
        {"[::1", "an IPv6 address in brackets lacks its ']'"},
        {"[::1]5000", "after ']' comes ':' and the port"},
        {std::string(254, 'a'), "the host name is longer than 253 characters"},
        {std::string(10000, 'a') + ":1", "the host name is longer than 253 characters"},
    };
    for (const Case& c : cases) {
        // One text is over 10000 characters long, so a failure shows just the first 40.
        SCOPED_TRACE(c.text.substr(0, 40));
        std::string why;
        EXPECT_FALSE(ParseHostPort(c.text, kDefault, why));
        EXPECT_EQ(why, c.why);
    }
    // The limit itself is allowed, and only the host counts towards it: this text has 255
    // characters, but its host has 253. The table above holds the first refused length, 254.
    std::string why;
    EXPECT_TRUE(ParseHostPort(std::string(253, 'a') + ":1", kDefault, why));
}

// ---- Where it leads ----

// Resolves text, waiting (a bounded time) for the worker's word.
Resolver::Result ResolveNow(const std::string& text) {
    // These three are declared before the resolver so that they are destroyed after it: its
    // callback refers to them and may run on another thread.
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    // The mutex must not be held while the resolver is built. For refused text the callback runs
    // inside the constructor, on this very thread, and would then lock a mutex its own thread
    // already holds.
    Resolver r(text, kDefault, [&] {
        const std::lock_guard lock(m);
        ready = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    // The flag covers a callback that came before the wait began, whose notification nobody heard,
    // as well as a wake-up without cause. The checks here are EXPECT and not ASSERT because ASSERT
    // returns without a value, which does not compile in a function that returns one.
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return ready; }));
    lock.unlock();
    std::optional<Resolver::Result> result = r.Take();
    EXPECT_TRUE(result);
    EXPECT_FALSE(r.Take()); // taken once
    // Without a result the caller gets an empty one, so its own comparisons fail with their trace
    // instead of reading an empty optional.
    return result.value_or(Resolver::Result{});
}

TEST(NetResolver, LoopbackAddressesAndTheLocalNameResolveOffTheCallersThread) {
    struct Case {
        const char* text;
        std::vector<Endpoint> endpoints;
    };
    const Case cases[] = {
        {"127.0.0.1:4000", {kLoop4.WithPort(4000)}},
        {"[::1]:4000", {kLoop6.WithPort(4000)}},
        {"::1", {kLoop6.WithPort(kDefault)}},
        {"127.0.0.1", {kLoop4.WithPort(kDefault)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Resolver::Result r = ResolveNow(c.text);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.endpoints, c.endpoints);
    }
    // The machine's own name for itself, from its hosts file.
    const Resolver::Result local = ResolveNow("localhost:4001");
    ASSERT_FALSE(local.endpoints.empty()) << local.error;
    // Whether the name leads to IPv4, IPv6 or both, and in which order, depends on the machine.
    // Any list that is not empty and holds nothing but these two endpoints passes.
    for (const Endpoint& e : local.endpoints)
        EXPECT_TRUE(e == kLoop4.WithPort(4001) || e == kLoop6.WithPort(4001)) << e;
}

TEST(NetResolver, TextThatIsNoAddressIsRefusedAtOnce) {
    bool called = false;
    Resolver r("host:0", kDefault, [&] { called = true; });
    // A plain bool read without a lock is enough, since the callback has to have run by the time
    // the constructor returns. Were the refusal handed to a worker, this check would fail.
    EXPECT_TRUE(called);
    const std::optional<Resolver::Result> result = r.Take();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->endpoints.empty());
    EXPECT_EQ(result->error, "the port is a number from 1 to 65535, not '0'");
}

// ---- The socket ----

// Waits (a bounded time) for a datagram and takes it.
struct Got {
    Endpoint from;
    std::vector<uint8_t> bytes; // as much as the buffer held
    size_t size;                // the whole datagram's
};
// Gives nothing when no datagram comes within two seconds, so callers must check the result before
// they use it.
std::optional<Got> Next(UdpSocket& s) {
    pollfd p{s.fd(), POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1)
        return std::nullopt;
    // The one byte beyond kMaxDatagram lets a datagram that is too long be told from one that just
    // fits.
    std::vector<uint8_t> buffer(net::kMaxDatagram + 1);
    const std::optional<net::Arrival> a = s.Receive(buffer);
    if (!a)
        return std::nullopt;
    // The size reported may exceed what was stored. Without the min, a datagram of 3000 bytes
    // would stretch the vector with zeros that never arrived.
    buffer.resize(std::min(a->size, buffer.size()));
    return Got{a->from, buffer, a->size};
}

TEST(NetUdpSocket, ADualStackSocketHearsAndAnswersIPv4AndIPv6) {
    std::string error;
    // An empty address listens on every address of both families, and port 0 lets the system
    // choose a free port, so test runs side by side do not clash. The chosen port is then read
    // back through port().
    const auto host = UdpSocket::Open("", 0, error);
    ASSERT_TRUE(host) << error;
    EXPECT_TRUE(host->dualStack());
    ASSERT_NE(host->port(), 0);
    for (const Endpoint& loop : {kLoop4, kLoop6}) {
        SCOPED_TRACE(loop.ToString());
        const auto joiner = UdpSocket::Open(loop.AddressText(), 0, error);
        ASSERT_TRUE(joiner) << error;
        EXPECT_FALSE(joiner->dualStack());
        // The local endpoint must name the port the system gave, not the 0 asked for, since it is
        // compared below with the sender the host sees.
        EXPECT_EQ(joiner->local(), loop.WithPort(joiner->port()));
        const std::vector<uint8_t> hello{1, 2, 3};
        ASSERT_TRUE(joiner->Send(loop.WithPort(host->port()), hello));
        const auto got = Next(*host);
        ASSERT_TRUE(got);
        // An IPv4 sender is an IPv4 endpoint, not an IPv6 one written for it.
        EXPECT_EQ(got->from, joiner->local());
        EXPECT_EQ(got->bytes, hello);
        ASSERT_TRUE(host->Send(got->from, std::vector<uint8_t>{9}));
        const auto back = Next(*joiner);
        ASSERT_TRUE(back);
        // The host is bound to no particular address, yet its answer has to come from the very one
        // the joiner wrote to, or the joiner could not match it to its peer.
        EXPECT_EQ(back->from, loop.WithPort(host->port()));
        // Nothing more waits.
        std::vector<uint8_t> buffer(16);
        // With nothing queued, Receive must return at once with no datagram. A receive that waited
        // would hang the test here.
        EXPECT_FALSE(host->Receive(buffer));
    }
}

TEST(NetUdpSocket, ADatagramLongerThanTheBufferShowsItsWholeLength) {
    std::string error;
    const auto a = UdpSocket::Open("127.0.0.1", 0, error),
               b = UdpSocket::Open("127.0.0.1", 0, error);
    ASSERT_TRUE(a && b) << error;
    // The length has to be above kMaxDatagram + 1, or the whole datagram would fit the buffer and
    // nothing would be cut off.
    ASSERT_TRUE(a->Send(b->local(), std::vector<uint8_t>(3000, 7)));
    const auto got = Next(*b);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes.size(), net::kMaxDatagram + 1);
    EXPECT_EQ(got->size, 3000u);
}

TEST(NetUdpSocket, AnIPv4SocketCannotSendToIPv6) {
    std::string error;
    const auto s = UdpSocket::Open("127.0.0.1", 0, error);
    ASSERT_TRUE(s) << error;
    // Sending over UDP needs no listener at the other end, so port 9 plays no part: the refusal
    // has to come from the kind of endpoint alone.
    EXPECT_FALSE(s->Send(kLoop6.WithPort(9), std::vector<uint8_t>{1}));
    EXPECT_FALSE(s->Send(Endpoint(), std::vector<uint8_t>{1}));
}

TEST(NetUdpSocket, AFailureToListenSaysWhy) {
    std::string error;
    // This socket has to stay open through the loop below, because the first two cases need its
    // port to be taken.
    const auto taken = UdpSocket::Open("127.0.0.1", 0, error);
    ASSERT_TRUE(taken) << error;
    const std::string port = std::to_string(taken->port());
    struct Case {
        std::string bind;
        uint16_t port;
        std::string why;
    };
    const Case cases[] = {
        {"127.0.0.1", taken->port(), "UDP port " + port + " is in use on 127.0.0.1"},
        {"", taken->port(), "UDP port " + port + " is in use"},
        // An address of the documentation's, on no machine.
        {"192.0.2.1", 0, "the address 192.0.2.1 is not one of this machine's"},
        {"2001:db8::1", 0, "the address 2001:db8::1 is not one of this machine's"},
        {"localhost", 0, "--bind takes an IPv4 or IPv6 address, not 'localhost'"},
        {"1.2.3.4.5", 0, "--bind takes an IPv4 or IPv6 address, not '1.2.3.4.5'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bind);
        // Cleared so that a message left by the case before cannot pass for this one's.
        error.clear();
        EXPECT_FALSE(UdpSocket::Open(c.bind, c.port, error));
        EXPECT_EQ(error, c.why);
    }
    // Brackets are taken around an IPv6 address.
    EXPECT_TRUE(UdpSocket::Open("[::1]", 0, error)) << error;
}

// ---- The connection layer over real sockets ----

TEST(NetUdpSocket, TwoLinksConnectAndDeliverOverEitherFamily) {
    for (const Endpoint& loop : {kLoop4, kLoop6}) {
        SCOPED_TRACE(loop.ToString());
        std::string error;
        const auto hostSocket = UdpSocket::Open("", 0, error);
        const auto joinerSocket = UdpSocket::Open("", 0, error);
        ASSERT_TRUE(hostSocket && joinerSocket) << error;
        net::Link host(net::LinkRole::Host, {1}), joiner(net::LinkRole::Joiner, {2});
        const auto start = std::chrono::steady_clock::now();
        // Both links are driven by this one clock, in milliseconds since this family's turn began.
        // It also bounds the loop below to three seconds.
        auto now = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                .count();
        };
        // A host that listens on IPv6 and IPv4, and one address that is not it.
        const Endpoint at[] = {loop.WithPort(hostSocket->port()), loop.WithPort(1)};
        // The joiner knocks on both addresses at once and has to settle on the one that answers,
        // which the check of its peer after the loop expects to be the first.
        joiner.Knock(now(), at);
        std::vector<std::vector<uint8_t>> arrived;
        bool sent = false;
        while (now() < 3000 && arrived.empty()) {
            for (auto [link, socket] :
                 {std::pair{&host, hostSocket.get()}, std::pair{&joiner, joinerSocket.get()}}) {
                // Arrived datagrams go in before the link is polled, and sending comes last, so
                // that what either step gives the link to say leaves in this turn and not after
                // the next wait.
                net::TakeFromPipe(*link, *socket, now());
                link->Poll(now());
                net::SendToPipe(*link, *socket);
                for (const net::LinkEvent& e : link->TakeEvents())
                    if (e.kind == net::LinkEvent::Kind::Packet)
                        arrived.push_back(e.bytes);
            }
            // The host can send only once it is connected. The flag takes Send's own result, so a
            // refused packet is tried again next turn and an accepted one is not sent twice. The
            // packet itself leaves with the host's next SendToPipe.
            if (!sent && host.state() == net::Link::State::Connected) {
                const uint8_t welcome[] = {'w'};
                sent = host.Send(now(), welcome, net::Delivery::Reliable);
            }
            // The wait ends after 5 ms even without traffic, so that both links are still polled
            // and whatever they do by time goes on.
            pollfd p[2] = {{hostSocket->fd(), POLLIN, 0}, {joinerSocket->fd(), POLLIN, 0}};
            (void)::poll(p, 2, 5);
        }
        EXPECT_EQ(host.peer(), loop.WithPort(joinerSocket->port()));
        EXPECT_EQ(joiner.peer(), at[0]);
        EXPECT_EQ(arrived, (std::vector<std::vector<uint8_t>>{{'w'}}));
    }
}

// ---- The lobby's stream ----

// A listening TCP socket on loopback of e's family, and its port.
int Listen(const Endpoint& e, uint16_t& port) {
    // Only the family of e is used. Its port is ignored, and the port chosen by the system is
    // returned through the second parameter. The caller owns the descriptor and closes it.
    const bool v4 = e.family() == Endpoint::Family::V4;
    const int fd = ::socket(v4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage sa{};
    socklen_t len = 0;
    if (v4) {
        auto& a = reinterpret_cast<sockaddr_in&>(sa);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof a;
    } else {
        auto& a = reinterpret_cast<sockaddr_in6&>(sa);
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        len = sizeof a;
    }
    // The port in sa is still zero here, which makes bind choose a free one. On failure the result
    // is -1 and port keeps its old value, so a caller has to check the descriptor first.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0 || ::listen(fd, 4) != 0)
        return -1;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(v4 ? reinterpret_cast<sockaddr_in&>(sa).sin_port
                    : reinterpret_cast<sockaddr_in6&>(sa).sin6_port);
    return fd;
}

int64_t MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

// Polls the stream until done() or 3 s, waiting on its socket as a loop would.
template <typename Done> void PollUntil(TcpStream& s, std::vector<uint8_t>& in, Done done) {
    // Running out of time is not reported, so callers check the stream's state or the bytes
    // afterwards. Bytes gather in the caller's vector from one call to the next.
    const auto start = std::chrono::steady_clock::now();
    while (MsSince(start) < 3000 && !done()) {
        s.Poll(MsSince(start), in);
        // A stream that has closed or failed has no socket left to wait on, and more polling would
        // not bring done() about.
        if (s.fd() < 0)
            break;
        // Room to write is asked for only when the stream wants it. A connected socket is nearly
        // always writable, so asking each time would end the wait at once and make this loop spin.
        pollfd p{s.fd(), static_cast<short>(POLLIN | (s.wantWrite() ? POLLOUT : 0)), 0};
        (void)::poll(&p, 1, 10);
    }
}

TEST(NetTcpStream, ConnectsPastAnAddressThatRefusesAndCarriesBytesBothWays) {
    for (const Endpoint& loop : {kLoop4, kLoop6}) {
        SCOPED_TRACE(loop.ToString());
        uint16_t port = 0, closedPort = 0;
        const int listener = Listen(loop, port);
        ASSERT_GE(listener, 0);
        // A port nobody listens on: refused at once.
        const int gone = Listen(loop, closedPort);
        ::close(gone);
        TcpStream s({loop.WithPort(closedPort), loop.WithPort(port)}, 0);
        const uint8_t hello[] = {'h', 'i', '\n'};
        EXPECT_TRUE(s.Write(hello)); // waits for the connection
        std::vector<uint8_t> in;
        // Being connected is not enough: the greeting was written before the connection stood, and
        // recv below would wait for it if it were still held in the stream.
        PollUntil(s, in, [&] { return s.state() != TcpStream::State::Connecting && s.Flushed(); });
        ASSERT_EQ(s.state(), TcpStream::State::Open) << s.error();
        EXPECT_EQ(s.peer(), loop.WithPort(port));
        // This does not wait, because the system completes a connection to a listening socket
        // before anyone accepts it.
        const int server = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(server, 0);
        char got[8] = {};
        EXPECT_EQ(::recv(server, got, sizeof got, 0), 3);
        EXPECT_EQ(std::string(got, 3), "hi\n");
        ASSERT_EQ(::send(server, "room +X\n", 8, 0), 8);
        PollUntil(s, in, [&] { return in.size() >= 8; });
        EXPECT_EQ(std::string(in.begin(), in.end()), "room +X\n");
        // The other side ends the stream: Closed, and nothing more is taken.
        ::close(server);
        PollUntil(s, in, [&] { return s.state() != TcpStream::State::Open; });
        EXPECT_EQ(s.state(), TcpStream::State::Closed);
        EXPECT_FALSE(s.Write(hello));
        ::close(listener);
    }
}

TEST(NetTcpStream, HoldsAtMostItsBoundAndReadsABoundedAmountPerPoll) {
    uint16_t port = 0;
    const int listener = Listen(kLoop4, port);
    ASSERT_GE(listener, 0);
    TcpStream s({kLoop4.WithPort(port)}, 0);
    // Before the connection, nothing is written: the bound holds what waits.
    const std::vector<uint8_t> chunk(TcpStream::kMaxOutgoing / 4, 'x');
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(s.Write(chunk));
    // The four quarters fill the bound exactly, and as the stream has not been polled yet nothing
    // can have left it. One more byte is therefore one too many.
    const uint8_t one[] = {'y'};
    EXPECT_FALSE(s.Write(one));
    std::vector<uint8_t> in;
    PollUntil(s, in, [&] { return s.state() == TcpStream::State::Open; });
    ASSERT_EQ(s.state(), TcpStream::State::Open) << s.error();
    const int server = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    // A flood from the other side: each poll takes no more than its bound.
    const std::vector<char> flood(3 * TcpStream::kMaxReadPerPoll, 'z');
    // The stream is not polled during this loop, so the sockets' own buffers must hold the whole
    // flood. A much larger one would make send block for good, as nobody reads.
    size_t sent = 0;
    while (sent < flood.size()) {
        const ssize_t n = ::send(server, flood.data() + sent, flood.size() - sent, 0);
        ASSERT_GT(n, 0);
        sent += static_cast<size_t>(n);
    }
    pollfd p{s.fd(), POLLIN, 0};
    (void)::poll(&p, 1, 1000);
    ::usleep(50'000); // the loopback has all of it by now
    s.Poll(1, in);
    EXPECT_GT(in.size(), 0u);
    EXPECT_LE(in.size(), TcpStream::kMaxReadPerPoll);
    // Three times the bound was sent and one poll took at most a third of it, so the stream must
    // say that more is there.
    EXPECT_TRUE(s.MoreWaiting());
    // The rest comes poll by poll, and then nothing more waits.
    for (int i = 0; i < 10 && in.size() < flood.size(); ++i)
        s.Poll(2, in);
    EXPECT_EQ(in.size(), flood.size());
    // The last read may have stopped exactly at its bound, which does not show that the socket is
    // empty. One further poll finds nothing and settles it.
    s.Poll(3, in);
    EXPECT_FALSE(s.MoreWaiting());
    ::close(server);
    ::close(listener);
}

TEST(NetTcpStream, FailsSayingWhyWhenNoAddressAnswers) {
    // The listener serves just to find a free port: it is closed at once, so that a connection to
    // that port is refused.
    uint16_t port = 0;
    ::close(Listen(kLoop4, port));
    TcpStream s({kLoop4.WithPort(port), kLoop6.WithPort(port)}, 0);
    std::vector<uint8_t> in;
    PollUntil(s, in, [&] { return s.state() == TcpStream::State::Failed; });
    EXPECT_EQ(s.state(), TcpStream::State::Failed);
    // Only the one word is looked for, so the rest of the message may change freely.
    EXPECT_NE(s.error().find("refused"), std::string::npos) << s.error();
    EXPECT_EQ(s.fd(), -1);
    // With no address to try, the stream has to be Failed as soon as it is built, without a single
    // poll.
    TcpStream none({}, 0);
    EXPECT_EQ(none.state(), TcpStream::State::Failed);
}

} // namespace
