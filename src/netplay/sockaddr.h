// Endpoints as the system's socket addresses, for the sockets of network play.
#pragma once

#include "net/pipe.h"

#include <sys/socket.h>

namespace mofuron::netplay {

net::Endpoint FromSockaddr(const sockaddr_storage& sa);
// The socket address of e for a socket of family (AF_INET or AF_INET6; an IPv4
// endpoint is written as IPv6 for the latter); false when that socket cannot
// reach it (an IPv6 endpoint from an IPv4 socket).
bool ToSockaddr(const net::Endpoint& e, int family, sockaddr_storage& sa, socklen_t& len);

} // namespace mofuron::netplay
