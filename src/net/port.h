// The UDP port a host listens on unless told another.
#pragma once

#include <cstdint>

namespace mofuron::net {

inline constexpr uint16_t kDefaultPort = 47650;

} // namespace mofuron::net
