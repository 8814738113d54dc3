// libFuzzer entry for the ICE pipe's side that a peer (through the lobby)
// controls: credentials, candidate lines (raw bytes, and lines built from the
// bytes field by field so that most reach the agent's own parser) and the end
// of candidates, fed to a pipe gathering on loopback. Whatever comes, the pipe
// may not crash, take a line over kMaxCandidateLine or not shaped like a
// candidate, take more than kMaxCandidates, or send before it is connected.
#include "ice/ice.h"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace {

using namespace mofuron;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

class Bytes {
  public:
    explicit Bytes(std::span<const uint8_t> b) : b_(b) {}
    bool more() const { return at_ < b_.size(); }
    uint8_t next() { return at_ < b_.size() ? b_[at_++] : 0; }
    std::string text(size_t most) {
        size_t n =
            std::min<size_t>({static_cast<size_t>(next()) * 4 + next() % 4, most, b_.size() - at_});
        std::string s(reinterpret_cast<const char*>(b_.data() + at_), n);
        at_ += n;
        return s;
    }
    template <size_t N> const char* pick(const char* const (&from)[N]) { return from[next() % N]; }

  private:
    std::span<const uint8_t> b_;
    size_t at_ = 0;
};

// A candidate line whose every field comes from the bytes: mostly well formed.
std::string BuiltLine(Bytes& in) {
    static const char* const kComponents[] = {"1", "2", "0", "65536", ""};
    static const char* const kTransports[] = {"UDP", "udp", "TCP", "tcp", "SCTP"};
    static const char* const kAddresses[] = {
        "127.0.0.1", "::1",       "192.0.2.7",  "2001:db8::7", "0.0.0.0",
        "::",        "256.1.1.1", "fe80::1%lo", "example.org", "127.0.0.1.1"};
    static const char* const kPorts[] = {"9", "0", "65535", "65536", "-1", "40000", "x"};
    static const char* const kTypes[] = {"host", "srflx", "prflx", "relay", "bogus", ""};
    static const char* const kTails[] = {"",
                                         " raddr 127.0.0.1 rport 1",
                                         " raddr",
                                         " rport 5",
                                         " tcptype active",
                                         " tcptype passive",
                                         " generation 0",
                                         " raddr ::1 rport 65535"};
    std::string line = "a=candidate:" + in.text(40) + " " + in.pick(kComponents) + " " +
                       in.pick(kTransports) + " " + std::to_string(in.next() << 24 | in.next()) +
                       " " + in.pick(kAddresses) + " " + in.pick(kPorts) + " typ " +
                       in.pick(kTypes) + in.pick(kTails);
    if (in.next() % 8 == 0)
        line += in.text(600);
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(std::span(data, size));
    ice::Config config;
    config.controlling = in.next() % 2 == 0;
    config.localAddresses = {"127.0.0.1"};
    std::string error;
    std::unique_ptr<ice::Pipe> pipe = ice::Open(config, error);
    if (pipe == nullptr)
        Fail(error.c_str());
    size_t taken = 0;
    while (in.more()) {
        std::string line;
        switch (in.next() % 4) {
        case 0: {
            const std::string ufrag = in.text(300);
            pipe->SetRemoteCredentials(ufrag, in.text(300));
            continue;
        }
        case 1:
            line = in.text(700);
            break;
        case 2:
            line = BuiltLine(in);
            break;
        default:
            pipe->RemoteCandidatesDone();
            continue;
        }
        if (!pipe->AddRemoteCandidate(line))
            continue;
        if (line.size() > ice::kMaxCandidateLine || line.rfind("a=candidate:", 0) != 0)
            Fail("took a line that is no candidate");
        if (++taken > ice::kMaxCandidates)
            Fail("took more candidates than its share");
    }
    const uint8_t probe[1] = {0};
    // No peer ever answers here, so no path can have been found.
    if (pipe->Send(net::Endpoint{}, probe))
        Fail("sent before connected");
    return 0;
}
