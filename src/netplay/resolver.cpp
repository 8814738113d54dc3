/*
 * Splits a typed address into host and port, looks the host up on a detached thread and hands the
 * endpoints over once. The constructor parses first, so text it cannot read yields an error
 * without a thread. Otherwise the worker stores its answer in state shared with the Resolver,
 * under a mutex, then calls ready. Take moves the answer out; the destructor only marks the state
 * gone, which makes a late worker drop its answer.
 */
#include "netplay/resolver.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <utility>

namespace mofuron::netplay {

namespace {

// Five digits at most keep v at 99999 or less, so it cannot overflow before the range check.
// Leading zeros are accepted: 00080 reads as 80, while 0 and 70000 give none.
std::optional<uint16_t> ReadPort(std::string_view s) {
    if (s.empty() || s.size() > 5 ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    uint32_t v = 0;
    for (char c : s)
        v = v * 10 + static_cast<uint32_t>(c - '0');
    if (v == 0 || v > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(v);
}

std::vector<net::Endpoint> Endpoints(const addrinfo* list) {
    std::vector<net::Endpoint> v6, v4;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        net::Endpoint e;
        if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6)) {
            sockaddr_in6 s{};
            std::memcpy(&s, a->ai_addr, sizeof s);
            std::array<uint8_t, 16> b{};
            std::memcpy(b.data(), &s.sin6_addr, 16);
            e = net::Endpoint::V6(b, ntohs(s.sin6_port), s.sin6_scope_id);
        } else if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in s{};
            std::memcpy(&s, a->ai_addr, sizeof s);
            std::array<uint8_t, 4> b{};
            std::memcpy(b.data(), &s.sin_addr, 4);
            e = net::Endpoint::V4(b, ntohs(s.sin_port));
        } else {
            continue;
        }
        auto& into = e.family() == net::Endpoint::Family::V6 ? v6 : v4;
        if (std::find(v4.begin(), v4.end(), e) == v4.end() &&
            std::find(v6.begin(), v6.end(), e) == v6.end())
            into.push_back(e);
    }
    // Both families early in the list, so that a joiner knocking on the first
    // few reaches a host that listens on one of them only.
    const bool v6First = list && list->ai_family == AF_INET6;
    // The family of the system's first answer leads: v6a, v6b, v4a comes out as v6a, v4a, v6b.
    auto& first = v6First ? v6 : v4;
    auto& second = v6First ? v4 : v6;
    std::vector<net::Endpoint> out;
    for (size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
        if (i < first.size())
            out.push_back(first[i]);
        if (i < second.size())
            out.push_back(second[i]);
    }
    return out;
}

Resolver::Result Resolve(const HostPort& where) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing an address once per type;
    // AI_NUMERICSERV keeps it from looking the port up as a service name.
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(where.port);
    const int rc = getaddrinfo(where.host.c_str(), port.c_str(), &hints, &found);
    Resolver::Result r;
    if (rc == 0)
        r.endpoints = Endpoints(found);
    if (found)
        freeaddrinfo(found);
    // A lookup can succeed and still leave no IPv4 or IPv6 address; the error then carries no
    // system reason.
    if (r.endpoints.empty())
        r.error = "cannot find the host " + where.host +
                  (rc != 0 ? std::string(": ") + gai_strerror(rc) : std::string());
    return r;
}

} // namespace

std::optional<HostPort> ParseHostPort(std::string_view text, uint16_t defaultPort,
                                      std::string& why) {
    HostPort hp{std::string(text), defaultPort};
    std::string_view port;
    bool hasPort = false;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) {
            why = "an IPv6 address in brackets lacks its ']'";
            return std::nullopt;
        }
        hp.host = std::string(text.substr(1, close - 1));
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                why = "after ']' comes ':' and the port";
                return std::nullopt;
            }
            port = rest.substr(1);
            hasPort = true;
        }
        if (hp.host.find(':') == std::string::npos) {
            why = "only an IPv6 address goes in brackets";
            return std::nullopt;
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        // Exactly one colon separates a port. With more, as in 2001:db8::7, the whole text stays
        // the host and takes the default port.
        const size_t colon = text.find(':');
        hp.host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
        hasPort = true;
    }
    if (hp.host.empty()) {
        why = "no host given";
        return std::nullopt;
    }
    if (hp.host.size() > kMaxHostName) {
        why = "the host name is longer than " + std::to_string(kMaxHostName) + " characters";
        return std::nullopt;
    }
    // hasPort tells "host:", refused for its empty port, from "host", which takes the default.
    if (hasPort) {
        const std::optional<uint16_t> p = ReadPort(port);
        if (!p) {
            why = "the port is a number from 1 to 65535, not '" + std::string(port.substr(0, 16)) +
                  "'";
            return std::nullopt;
        }
        hp.port = *p;
    }
    return hp;
}

// Owned jointly by the Resolver and its worker; the last to let go frees it. Once the worker runs,
// the other fields are touched only under mutex.
struct Resolver::Shared {
    std::mutex mutex;
    std::optional<Result> result;
    std::function<void()> ready;
    bool gone = false;
};

Resolver::Resolver(std::string_view text, uint16_t defaultPort, std::function<void()> ready)
    : shared_(std::make_shared<Shared>()) {
    shared_->ready = std::move(ready);
    std::string why;
    const std::optional<HostPort> where = ParseHostPort(text, defaultPort, why);
    if (!where) {
        // ready runs here on the caller's thread, before the constructor has returned. No lock is
        // needed, as there is no worker yet.
        shared_->result = Result{{}, why};
        if (shared_->ready)
            shared_->ready();
        return;
    }
    // The worker holds the shared state: a name that takes long to resolve
    // outlives the resolver without waiting for it.
    std::thread([shared = shared_, hp = *where] {
        // The slow lookup runs before the lock is taken, so neither Take nor the destructor waits
        // for it. The lock is then held through ready: a ready that called Take would lock the
        // same mutex twice.
        Result r = Resolve(hp);
        const std::lock_guard lock(shared->mutex);
        if (shared->gone)
            return;
        shared->result = std::move(r);
        if (shared->ready)
            shared->ready();
    }).detach();
}

// Waits for a ready that is already running on the worker. After this returns none can start, so
// what ready refers to may then be destroyed.
Resolver::~Resolver() {
    const std::lock_guard lock(shared_->mutex);
    shared_->gone = true;
}

std::optional<Resolver::Result> Resolver::Take() {
    const std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->result, std::nullopt);
}

} // namespace mofuron::netplay
