// Where datagrams go and come from: an endpoint (an IPv4 or IPv6 address and a
// port) and a pipe that sends a datagram to an endpoint and hands over each
// arriving datagram with the endpoint it came from. A listening host hears
// strangers through it, so every datagram names its sender.
//
// The game's pipe is a UDP socket; tests use one in memory.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>

namespace mofuron::net {

class Endpoint {
  public:
    enum class Family : uint8_t { None, V4, V6 };

    constexpr Endpoint() = default;
    static constexpr Endpoint V4(std::array<uint8_t, 4> a, uint16_t port) {
        Endpoint e;
        e.family_ = Family::V4;
        for (size_t i = 0; i < 4; ++i)
            e.address_[i] = a[i];
        e.port_ = port;
        return e;
    }
    // An IPv4 address written as IPv6 (::ffff:a.b.c.d, what a dual-stack socket
    // reports for IPv4 senders) becomes that IPv4 endpoint, so that one sender
    // is one endpoint however it arrived.
    static constexpr Endpoint V6(const std::array<uint8_t, 16>& a, uint16_t port,
                                 uint32_t scope = 0) {
        bool mapped = a[10] == 0xff && a[11] == 0xff;
        for (size_t i = 0; i < 10; ++i)
            mapped = mapped && a[i] == 0;
        if (mapped)
            return V4({a[12], a[13], a[14], a[15]}, port);
        Endpoint e;
        e.family_ = Family::V6;
        e.address_ = a;
        e.port_ = port;
        e.scope_ = scope;
        return e;
    }

    constexpr Family family() const { return family_; }
    constexpr bool valid() const { return family_ != Family::None; }
    // The address's bytes in network order: 4 for IPv4 (the rest zero), 16 for IPv6.
    constexpr const std::array<uint8_t, 16>& address() const { return address_; }
    constexpr uint16_t port() const { return port_; }
    // The interface of a link-local IPv6 address (0 for any other).
    constexpr uint32_t scope() const { return scope_; }
    constexpr Endpoint WithPort(uint16_t port) const {
        Endpoint e = *this;
        e.port_ = port;
        return e;
    }

    friend constexpr auto operator<=>(const Endpoint&, const Endpoint&) = default;

    // "192.0.2.7:47650", "[2001:db8::7]:47650", "[fe80::1%3]:47650".
    std::string ToString() const {
        if (family_ == Family::None)
            return "(none)";
        const std::string a = AddressText();
        return (family_ == Family::V6 ? "[" + a + "]" : a) + ":" + std::to_string(port_);
    }
    // The address alone: "192.0.2.7", "2001:db8::7".
    std::string AddressText() const {
        if (family_ == Family::V6)
            return AddressText6();
        std::string s;
        for (size_t i = 0; i < 4; ++i)
            s += (i > 0 ? "." : "") + std::to_string(address_[i]);
        return s;
    }

    size_t Hash() const {
        // FNV-1a over every field: endpoints only key small tables.
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](uint64_t byte) { h = (h ^ byte) * 1099511628211ull; };
        mix(static_cast<uint8_t>(family_));
        for (uint8_t b : address_)
            mix(b);
        mix(port_ & 0xff);
        mix(port_ >> 8);
        for (int i = 0; i < 32; i += 8)
            mix((scope_ >> i) & 0xff);
        return static_cast<size_t>(h);
    }

  private:
    // The shortest usual form: the longest run of two or more zero groups
    // becomes "::", hex digits in lower case.
    std::string AddressText6() const {
        std::array<uint16_t, 8> g{};
        for (size_t i = 0; i < 8; ++i)
            g[i] = static_cast<uint16_t>(address_[2 * i] << 8 | address_[2 * i + 1]);
        size_t bestAt = 8, bestLen = 0;
        for (size_t i = 0; i < 8;) {
            size_t j = i;
            while (j < 8 && g[j] == 0)
                ++j;
            if (j - i > bestLen && j - i >= 2) {
                bestAt = i;
                bestLen = j - i;
            }
            i = j == i ? i + 1 : j;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        std::string s;
        for (size_t i = 0; i < 8; ++i) {
            if (i == bestAt) {
                s += "::";
                i += bestLen - 1;
                continue;
            }
            if (!s.empty() && s.back() != ':')
                s += ':';
            bool digits = false;
            for (int shift = 12; shift >= 0; shift -= 4) {
                const int d = g[i] >> shift & 0xf;
                if (d != 0 || digits || shift == 0) {
                    s += kHex[d];
                    digits = true;
                }
            }
        }
        if (scope_ != 0)
            s += "%" + std::to_string(scope_);
        return s;
    }

    Family family_ = Family::None;
    std::array<uint8_t, 16> address_{};
    uint16_t port_ = 0;
    uint32_t scope_ = 0;
};

inline std::ostream& operator<<(std::ostream& out, const Endpoint& e) {
    return out << e.ToString();
}

// One datagram taken from a pipe.
struct Arrival {
    Endpoint from;
    size_t size = 0; // its whole length; more than the buffer when it was cut
};

class Pipe {
  public:
    virtual ~Pipe() = default;
    // Sends one datagram; false when the network would not take it now (it is
    // gone then, as any datagram may be).
    virtual bool Send(const Endpoint& to, std::span<const uint8_t> bytes) = 0;
    // Takes the next waiting datagram into buffer; none when nothing waits.
    virtual std::optional<Arrival> Receive(std::span<uint8_t> buffer) = 0;
};

} // namespace mofuron::net

template <> struct std::hash<mofuron::net::Endpoint> {
    size_t operator()(const mofuron::net::Endpoint& e) const noexcept { return e.Hash(); }
};
