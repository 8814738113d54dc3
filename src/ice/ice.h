// The game's datagrams over ICE: the second datagram pipe, beside the UDP
// socket. It finds a path to one peer (directly over IPv6 or IPv4, through the
// routers' NAT by way of STUN, or through a TURN relay) and then carries the
// connection layer's datagrams on it.
//
// The agent lives in a module of its own (libmofuron-ice.so), loaded only when
// a lobby is used, so that its libraries never load into every start. It runs
// on a thread of its own; what it finds and what arrives waits in bounded
// queues, and wakeFd() turns readable when something waits, for the caller's
// loop to watch. Nothing it does runs on the caller's thread but the calls
// below, none of which waits for the network. Ending a pipe gives its TURN
// allocations back to the relays, waiting for that 0.3 s at most.
//
// The pipe has one peer: every datagram goes to it whatever endpoint Send is
// given, and every arrival comes from kPeer.
#pragma once

#include "net/link.h"
#include "net/pipe.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mofuron::ice {

// The endpoint that stands for the peer on an ICE pipe (a documentation-only
// address that no real peer has).
inline constexpr net::Endpoint kPeer = net::Endpoint::V4({192, 0, 2, 0}, 1);

// Arrivals waiting for the caller; beyond, new ones are dropped (counted).
inline constexpr size_t kMaxQueuedArrivals = 256;
// Bytes kept of one arrival: one more than the connection layer takes, so that
// it still sees a longer one for what it is.
inline constexpr size_t kMaxHeldBytes = net::kMaxDatagram + 1;
// Candidates gathered per side, and remote candidates taken; the rest are ignored.
inline constexpr size_t kMaxCandidates = 32;
// An SDP candidate line's length; longer ones are refused.
inline constexpr size_t kMaxCandidateLine = 512;

struct TurnServer {
    std::string address; // "192.0.2.1:3478" or "[2001:db8::1]:3478": an address, never a name
    std::string username;
    std::string password;
};

struct Config {
    bool controlling = false;      // the host controls, the joiner is controlled
    std::vector<std::string> stun; // addresses, as for TURN
    std::vector<TurnServer> turn;  // each offered over UDP and over TCP
    // Only for tests on one machine: no host candidates, so that every path
    // goes through the relay.
    bool relayOnly = false;
    // Only for tests on one machine: host candidates on these addresses alone
    // ("127.0.0.1", "::1"); empty, every interface's but loopback.
    std::vector<std::string> localAddresses;
};

struct Event {
    enum class Kind : uint8_t {
        Credentials,   // ours, for the peer: ufrag (text), password (text2)
        Candidate,     // one of ours, for the peer: its SDP line (text), as gathered
        GatheringDone, // all of ours are out
        Connected,     // a path works: relayed says whether through TURN; text describes it
        Failed,        // no path works, or the agent broke: text says why
    };
    Kind kind;
    std::string text;
    std::string text2;
    bool relayed = false;
};

struct Stats {
    uint64_t datagramsIn = 0, datagramsOut = 0;
    uint64_t dropped = 0; // arrivals over kMaxQueuedArrivals
};

class Pipe : public net::Pipe {
  public:
    // Send and Receive as net::Pipe; Send before Connected refuses.
    // Readable while an event or an arrival waits, as a socket is.
    virtual int wakeFd() const = 0;
    virtual std::optional<Event> NextEvent() = 0;

    // The peer's, as the lobby passes them on. A line that is not a candidate is
    // refused (false) and changes nothing.
    virtual void SetRemoteCredentials(const std::string& ufrag, const std::string& password) = 0;
    virtual bool AddRemoteCandidate(const std::string& sdpLine) = 0;
    virtual void RemoteCandidatesDone() = 0;

    virtual Stats stats() const = 0;
};

// Loads the module and starts an agent; null with error set, for the player,
// when the module or its libraries cannot be loaded. Starts gathering at once.
std::unique_ptr<Pipe> Open(const Config& config, std::string& error);

} // namespace mofuron::ice
