// The lobby's sockets: listeners and connections on one epoll, the Lobby told
// what arrives and when, its output written as the sockets take it. Every wake
// does a bounded amount of work, so a flood on some sockets never stalls the rest.
#pragma once

#include "lobby/lobby.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mofuron::lobby_server {

// Binds a TCP listener on each address ("0.0.0.0", "::", "2001:db8::1", "[::1]") at port (0: a free
// port, the same for all); returns the sockets and the port, or an error text.
struct Listeners {
    std::vector<int> fds;
    uint16_t port = 0;
    std::string error;
};
Listeners OpenListeners(const std::vector<std::string>& addresses, uint16_t port);

// The key a peer's address is counted under: an IPv4 address, an IPv6 /64.
std::string AddressKey(const void* sockaddr);

// Serves until SIGTERM or SIGINT; returns the exit status.
int Serve(const std::vector<int>& listeners, lobby::Lobby& lobby);

// Fills bytes from the kernel's random source.
void RandomBytes(std::span<uint8_t> bytes);

} // namespace mofuron::lobby_server
