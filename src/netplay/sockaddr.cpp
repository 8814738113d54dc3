/*
 * Copies addresses between net::Endpoint and the system's socket structures, with the port in host
 * order on the one side and network order on the other, and the address bytes in the same order on
 * both.
 */
#include "netplay/sockaddr.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace mofuron::netplay {

// A family other than IPv4 and IPv6 gives a default Endpoint.
net::Endpoint FromSockaddr(const sockaddr_storage& sa) {
    if (sa.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(sa);
        std::array<uint8_t, 4> a{};
        std::memcpy(a.data(), &v4.sin_addr, 4);
        return net::Endpoint::V4(a, ntohs(v4.sin_port));
    }
    if (sa.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(sa);
        std::array<uint8_t, 16> a{};
        std::memcpy(a.data(), &v6.sin6_addr, 16);
        return net::Endpoint::V6(a, ntohs(v6.sin6_port), v6.sin6_scope_id);
    }
    return {};
}

bool ToSockaddr(const net::Endpoint& e, int family, sockaddr_storage& sa, socklen_t& len) {
    // Later steps rely on these zeros: the flow label and the first ten bytes of a mapped IPv4
    // address are not written again.
    std::memset(&sa, 0, sizeof sa);
    if (family == AF_INET) {
        if (e.family() != net::Endpoint::Family::V4)
            return false;
        auto& v4 = reinterpret_cast<sockaddr_in&>(sa);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(e.port());
        std::memcpy(&v4.sin_addr, e.address().data(), 4);
        len = sizeof v4;
        return true;
    }
    auto& v6 = reinterpret_cast<sockaddr_in6&>(sa);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(e.port());
    if (e.family() == net::Endpoint::Family::V4) {
        // An IPv4 address, as a socket of both families writes it.
        v6.sin6_addr.s6_addr[10] = 0xff;
        v6.sin6_addr.s6_addr[11] = 0xff;
        std::memcpy(&v6.sin6_addr.s6_addr[12], e.address().data(), 4);
    } else if (e.family() == net::Endpoint::Family::V6) {
        std::memcpy(&v6.sin6_addr, e.address().data(), 16);
        v6.sin6_scope_id = e.scope();
    } else {
        return false;
    }
    // len is set only on success, so a caller must look at the result before using it.
    len = sizeof v6;
    return true;
}

} // namespace mofuron::netplay
