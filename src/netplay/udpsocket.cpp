/*
 * Opens, binds and uses one non-blocking UDP socket, preferring an IPv6 one that also takes IPv4.
 * Open settles the address and family first, then creates the socket, sets its IPv6 option and
 * binds it, and hands out an object only when all that has worked. The family chosen there stays
 * with the object, because Send must shape each destination to suit it. Send and Receive return at
 * once, so waiting is left to whoever watches the descriptor.
 */
#include "netplay/udpsocket.h"

#include "netplay/sockaddr.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mofuron::netplay {

// Takes over fd, which the destructor closes; Open therefore closes it by hand only before this
// object exists.
UdpSocket::UdpSocket(int fd, int family, bool dualStack)
    : fd_(fd), family_(family), dualStack_(dualStack) {}

UdpSocket::~UdpSocket() {
    ::close(fd_);
}

std::unique_ptr<UdpSocket> UdpSocket::Open(const std::string& bind, uint16_t port,
                                           std::string& error) {
    sockaddr_storage sa{};
    socklen_t len = 0;
    int family = AF_INET6;
    if (bind.empty()) {
        auto& any = reinterpret_cast<sockaddr_in6&>(sa);
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        any.sin6_port = htons(port);
        len = sizeof any;
    } else {
        // A literal only: a name could stand for an address of another machine.
        std::string literal = bind;
        // Strips the brackets getaddrinfo would not accept: "[::1]" has 5 characters, and the 3
        // from index 1 are "::1".
        if (literal.size() > 2 && literal.front() == '[' && literal.back() == ']')
            literal = literal.substr(1, literal.size() - 2);
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
        addrinfo* found = nullptr;
        if (getaddrinfo(literal.c_str(), nullptr, &hints, &found) != 0 || !found) {
            error = "--bind takes an IPv4 or IPv6 address, not '" + bind.substr(0, 64) + "'";
            return nullptr;
        }
        // Copied out because freeaddrinfo releases the list. The port is set afterwards, since no
        // service was given to getaddrinfo; it sits in a different structure for each family.
        std::memcpy(&sa, found->ai_addr, found->ai_addrlen);
        len = found->ai_addrlen;
        family = found->ai_family;
        freeaddrinfo(found);
        if (family == AF_INET)
            reinterpret_cast<sockaddr_in&>(sa).sin_port = htons(port);
        else
            reinterpret_cast<sockaddr_in6&>(sa).sin6_port = htons(port);
    }

    int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Only an empty bind falls back: an IPv6 address asked for by name must fail rather than
    // quietly become IPv4.
    if (fd < 0 && bind.empty() && (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT)) {
        // A machine without IPv6: every IPv4 address then.
        family = AF_INET;
        std::memset(&sa, 0, sizeof sa);
        auto& any = reinterpret_cast<sockaddr_in&>(sa);
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = htons(port);
        len = sizeof any;
        fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    }
    if (fd < 0) {
        error = std::string("cannot open a UDP socket: ") + std::strerror(errno);
        return nullptr;
    }
    bool dual = false;
    if (family == AF_INET6) {
        // Whatever the system's default, an IPv6 socket takes IPv4 too.
        const int off = 0;
        // Must come before bind, after which the option can no longer be changed. A refusal is not
        // fatal; it only leaves dual false.
        dual = ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), len) != 0) {
        // Saved first, as close may overwrite errno.
        const int why = errno;
        ::close(fd);
        const std::string where = bind.empty() ? "" : " on " + bind;
        switch (why) {
        case EADDRINUSE:
            error = "UDP port " + std::to_string(port) + " is in use" + where;
            break;
        case EADDRNOTAVAIL:
            error = "the address " + bind + " is not one of this machine's";
            break;
        case EACCES:
            error = "UDP port " + std::to_string(port) + " is not allowed";
            break;
        default:
            error = "cannot listen on UDP port " + std::to_string(port) + where + ": " +
                    std::strerror(why);
        }
        return nullptr;
    }
    std::unique_ptr<UdpSocket> s(new UdpSocket(fd, family, dual));
    sockaddr_storage bound{};
    socklen_t boundLen = sizeof bound;
    // Asks the system for the address, since with port 0 sa still holds 0 and not the port picked.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLen) == 0)
        s->local_ = FromSockaddr(bound);
    // Only an address of both families is both; an IPv6 address bound is IPv6 only.
    s->dualStack_ = dual && IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<sockaddr_in6&>(sa).sin6_addr);
    return s;
}

bool UdpSocket::Send(const net::Endpoint& to, std::span<const uint8_t> bytes) {
    sockaddr_storage sa{};
    socklen_t len = 0;
    // Fails when the destination cannot be expressed in this socket's family.
    if (!ToSockaddr(to, family_, sa, len))
        return false;
    const ssize_t n = ::sendto(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&sa), len);
    // False also covers a full send buffer: nothing is queued here or tried again.
    return n == static_cast<ssize_t>(bytes.size());
}

std::optional<net::Arrival> UdpSocket::Receive(std::span<uint8_t> buffer) {
    // Errors a datagram of ours left behind (a port unreachable) are skipped,
    // a few at a time: the wake's bound holds here too.
    for (int tries = 0; tries < 8; ++tries) {
        sockaddr_storage from{};
        // Reset on every try, because recvfrom overwrites it with the length of the sender's
        // address.
        socklen_t len = sizeof from;
        // MSG_TRUNC: the whole length, so that a datagram too long shows as such.
        const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &len);
        // Zero is an empty datagram, not an end of stream. The length may exceed the buffer: 700
        // bytes into a buffer of 512 gives 700 with only 512 stored, so the caller must compare
        // before reading.
        if (n >= 0)
            return net::Arrival{FromSockaddr(from), static_cast<size_t>(n)};
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace mofuron::netplay
