// Where to join: the address a player types, read and then resolved into the
// endpoints to knock on, off the caller's thread (a name can take seconds).
#pragma once

#include "net/pipe.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mofuron::netplay {

struct HostPort {
    std::string host; // a name or an address, without brackets
    uint16_t port = 0;
    friend bool operator==(const HostPort&, const HostPort&) = default;
};

// The longest host name read (the longest a name can be).
inline constexpr size_t kMaxHostName = 253;

// Reads "HOST", "HOST:PORT", "IPv4:PORT", "[IPv6]:PORT", "[IPv6]" and a bare
// IPv6 address (more than one colon: never split at the last one). None, with
// why set for the player, when the text is none of them.
std::optional<HostPort> ParseHostPort(std::string_view text, uint16_t defaultPort,
                                      std::string& why);

class Resolver {
  public:
    struct Result {
        // IPv6 and IPv4 answers taken in turn, the system's preferred first;
        // empty when none (error says why).
        std::vector<net::Endpoint> endpoints;
        std::string error;
    };

    // Starts resolving text (as ParseHostPort reads it). ready, if given, is
    // called once when the result can be taken: on the worker thread (unless
    // the resolver is gone by then), or at once when the text cannot be read.
    // It must not call back into the resolver.
    Resolver(std::string_view text, uint16_t defaultPort, std::function<void()> ready = {});
    // Does not wait for a name still being resolved; its answer is dropped.
    ~Resolver();
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    // The result once it is there (once; none before and after).
    std::optional<Result> Take();

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace mofuron::netplay
