// Invite codes: "+" then 8 symbols of a 32-symbol alphabet without look-alikes
// (no 0/O, 1/I), 40 random bits, written "+XXXX-XXXX". A text is a code exactly
// when it starts with "+" (a host name or an address never does); typed codes
// are read leniently: lower case as upper, "-" and spaces anywhere after the "+".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mofuron::lobby {

inline constexpr std::string_view kCodeSymbols = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
// Random bytes a code is made of: 40 bits, 5 bits a symbol.
inline constexpr size_t kCodeRandomBytes = 5;
// "+XXXX-XXXX"
inline constexpr size_t kCodeLength = 10;

// The canonical code these random bytes make.
std::string MakeCode(std::span<const uint8_t, kCodeRandomBytes> random);
// Whether a typed text (blanks around it aside) is meant as an invite code.
bool IsInviteCode(std::string_view text);
// The canonical form of a typed code, or nullopt when it is not a whole code.
std::optional<std::string> NormalizeCode(std::string_view text);

} // namespace mofuron::lobby
