// The datagram pipe of network play: one non-blocking UDP socket. Unless told
// an IPv4 address to bind, it is an IPv6 socket that takes IPv4 as well, so a
// host is reached at either of its addresses and a joiner reaches either.
#pragma once

#include "net/pipe.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace mofuron::netplay {

class UdpSocket final : public net::Pipe {
  public:
    // Binds bind (empty: every address, IPv6 and IPv4; else an IPv4 or IPv6
    // address of this machine, an IPv6 one with or without brackets) and port
    // (0: one the system picks). Null, with error set for the player, when it
    // cannot.
    static std::unique_ptr<UdpSocket> Open(const std::string& bind, uint16_t port,
                                           std::string& error);
    ~UdpSocket() override;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool Send(const net::Endpoint& to, std::span<const uint8_t> bytes) override;
    std::optional<net::Arrival> Receive(std::span<uint8_t> buffer) override;

    // Readable when a datagram waits: for the caller's event loop to watch.
    int fd() const { return fd_; }
    // The address and port bound (after port 0, the port the system picked).
    const net::Endpoint& local() const { return local_; }
    uint16_t port() const { return local_.port(); }
    // IPv6 and IPv4 both reach it.
    bool dualStack() const { return dualStack_; }

  private:
    UdpSocket(int fd, int family, bool dualStack);

    int fd_;
    int family_;
    bool dualStack_;
    net::Endpoint local_;
};

} // namespace mofuron::netplay
