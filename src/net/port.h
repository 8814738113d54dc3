// The UDP port a host listens on unless told another, and the TCP port of a
// lobby unless its address names another.
#pragma once

#include <cstdint>

namespace mofuron::net {

inline constexpr uint16_t kDefaultPort = 47650;
inline constexpr uint16_t kDefaultLobbyPort = 47651;

} // namespace mofuron::net
