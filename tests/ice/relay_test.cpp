// The ICE pipe through a TURN relay: a coturn started here on loopback (with
// loopback peers allowed, which a real relay denies), both sides forced to
// relayed candidates. The relay takes a static user with the long-term
// credential mechanism here; the lobby's time-limited credentials are the
// same mechanism to the agent.
#include "support/ice_pair.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace mofuron;
using mofuron::testing::IcePair;

// Limit in milliseconds for each separate wait: relay start, relay stop, connecting, and one
// side's receiving.
constexpr int kWaitMs = 10000;

// Gives the full path of the first executable of that name along PATH, or an empty string if there
// is none. Empty PATH entries are passed over.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/usr/sbin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
    return {};
}

// A port free for both TCP and UDP on 127.0.0.1 just now.
uint16_t FreePort() {
    // Binds TCP to port 0 so the kernel chooses a port, reads the choice back with getsockname,
    // then tries the same port for UDP. If UDP is taken there, another round gets another port;
    // after 20 failures the result is 0.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int tcp = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(tcp, reinterpret_cast<sockaddr*>(&a), &size);
        const int udp = socket(AF_INET, SOCK_DGRAM, 0);
        const bool both = bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // Both sockets must be closed before returning, or the relay could not bind the port.
        // Nothing reserves it from then on, so it should be used at once.
        close(udp);
        close(tcp);
        if (both)
            return ntohs(a.sin_port);
    }
    return 0;
}

// A completed TCP connection is the whole test; it is closed without sending anything.
bool Accepts(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Owns one relay process with its log, database and pid file; the destructor ends the process and
// deletes the files. Declare it before the pair that uses it, so that the pair is destroyed first.
class Coturn {
  public:
    // Starts the relay on 127.0.0.1 with the static user u:p, and extra options.
    bool Start(const std::string& program, const std::vector<std::string>& extra,
               std::string& why) {
        port_ = FreePort();
        // Process id and port together keep the files of test runs going on at the same time
        // apart.
        const std::string tag =
            "/tmp/ice-turn-" + std::to_string(getpid()) + "-" + std::to_string(port_);
        log_ = tag + ".log";
        db_ = tag + ".db";
        pidFile_ = tag + ".pid";
        std::vector<std::string> args = {program,
                                         "-n",
                                         "--listening-ip",
                                         "127.0.0.1",
                                         "--listening-port",
                                         std::to_string(port_),
                                         "--relay-ip",
                                         "127.0.0.1",
                                         "--allow-loopback-peers",
                                         "--no-cli",
                                         "--no-tls",
                                         "--no-dtls",
                                         "--lt-cred-mech",
                                         "--user",
                                         "u:p",
                                         "--realm",
                                         "mofuron",
                                         "--userdb",
                                         db_,
                                         "--pidfile",
                                         pidFile_,
                                         "--log-file",
                                         "stdout"};
        // The extra options go last, after the common ones.
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = fork();
        if (pid_ == 0) {
            // The relay is told to log to stdout, and both output streams are turned into this
            // file, which is where Log() finds the text.
            const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            // The pointers lead into the strings of args, which must stay unchanged until execv.
            // The closing null marks the end of the list.
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only if execv failed. _exit leaves without running the exit handlers and
            // buffer flushes the child inherited from the test program.
            _exit(127);
        }
        // Ready once its TCP listener takes connections.
        for (int waited = 0; waited < kWaitMs; waited += 50) {
            if (Accepts(port_)) {
                // The probe has shown only the TCP side, so the relay gets another 100 ms before
                // anyone uses it.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        why = "coturn did not start: " + Log();
        return false;
    }

    // Asks the relay to stop, then looks every 20 ms whether it has ended. A nonzero waitpid
    // result ends the loop, and by then the child has been reaped.
    ~Coturn() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            for (int waited = 0; waited < kWaitMs && waitpid(pid_, &status, WNOHANG) == 0;
                 waited += 20)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // For a relay that outlasted SIGTERM: it is killed and then reaped. After a normal end
            // kill finds no such process, so there is no second wait.
            if (kill(pid_, SIGKILL) == 0)
                waitpid(pid_, &status, 0);
        }
        // The names are empty if Start was never called. Deleting comes after the process has
        // ended, so it cannot write them again.
        for (const std::string& f : {log_, db_, pidFile_})
            if (!f.empty())
                unlink(f.c_str());
    }

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Reads the file anew on each call, so it also works while the relay is running.
    std::string Log() const {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    // Stays -1 until a relay is started. The destructor's test for a positive value matters, since
    // kill with -1 would signal every process the user may signal.
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::string log_, db_, pidFile_;
};

class IceRelay : public ::testing::Test {
  protected:
    // A skip in SetUp also keeps the test body from running, so the tests can rely on program_
    // being set.
    void SetUp() override {
        program_ = FindProgram("turnserver");
        if (program_.empty())
            GTEST_SKIP() << "coturn (turnserver) is not installed: the relay is not tested";
    }

    // Both sides forced through the relay; true when both connected.
    std::unique_ptr<IcePair> ConnectThrough(const Coturn& relay) {
        ice::Config c;
        c.localAddresses = {"127.0.0.1"};
        c.relayOnly = true;
        // Must match the user and password the relay is started with, u:p.
        c.turn = {{relay.address(), "u", "p"}};
        std::string error;
        auto pair = IcePair::Open(c, c, error);
        EXPECT_NE(pair, nullptr) << error;
        // ASSERT macros need a function returning void, so the null pair is handled by hand here.
        if (pair == nullptr)
            return nullptr;
        // A failed connection is recorded with the relay's log, yet the pair is still returned;
        // callers must check both outcomes before using them.
        EXPECT_TRUE(pair->Connect(kWaitMs))
            << (pair->outcome[0] ? pair->outcome[0]->text : "no outcome") << "\n"
            << relay.Log();
        return pair;
    }

    std::string program_;
};

void ExchangeThroughRelay(IcePair& pair) {
    constexpr int kCount = 30;
    std::vector<uint8_t> d(120);
    // Only the first byte changes and carries the number, 0 to 29. All 60 datagrams are sent
    // before the first is read.
    for (int n = 0; n < kCount; ++n)
        for (auto& side : pair.side) {
            d[0] = static_cast<uint8_t>(n);
            ASSERT_TRUE(side->Send(net::Endpoint{}, d));
        }
    for (auto& side : pair.side) {
        int got = 0;
        std::array<uint8_t, 1500> buffer{};
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (got < kCount && std::chrono::steady_clock::now() < end) {
            pair.Pump(50);
            while (std::optional<net::Arrival> a = side->Receive(buffer)) {
                EXPECT_EQ(a->size, 120u);
                // The count so far is also the number expected next. If datagram 3 were lost, 4
                // would arrive while got is 3 and the check would fail.
                EXPECT_EQ(buffer[0], got);
                ++got;
            }
        }
        EXPECT_EQ(got, kCount);
    }
}

TEST_F(IceRelay, RelayOnlyConnectsThroughTurnAndSaysSo) {
    Coturn relay;
    std::string why;
    ASSERT_TRUE(relay.Start(program_, {}, why)) << why;
    auto pair = ConnectThrough(relay);
    // Tested before the loop below, which dereferences both outcomes.
    ASSERT_TRUE(pair && pair->outcome[0] && pair->outcome[1]);
    for (const auto& o : pair->outcome) {
        EXPECT_TRUE(o->relayed);
        // Both transports are offered; UDP ranks first.
        EXPECT_EQ(o->text, "IPv4 relayed over UDP");
    }
    // With relayOnly no host address may be offered, so every line has to be a relayed candidate.
    for (const auto& lines : pair->candidates)
        for (const std::string& line : lines)
            EXPECT_NE(line.find(" typ relay"), std::string::npos) << line;
    ExchangeThroughRelay(*pair);
}

TEST_F(IceRelay, TurnOverTcpAloneGetsThrough) {
    Coturn relay;
    std::string why;
    // No UDP listener: as on a network that lets only TCP out.
    ASSERT_TRUE(relay.Start(program_, {"--no-udp"}, why)) << why;
    // The configuration is the same as in the UDP test and only the relay differs, so the pipe has
    // to get to TCP by itself.
    auto pair = ConnectThrough(relay);
    ASSERT_TRUE(pair && pair->outcome[0] && pair->outcome[1]);
    for (const auto& o : pair->outcome) {
        EXPECT_TRUE(o->relayed);
        // The text names the transport, which shows that the connection did not go over UDP.
        EXPECT_EQ(o->text, "IPv4 relayed over TCP");
    }
    ExchangeThroughRelay(*pair);
}

} // namespace
