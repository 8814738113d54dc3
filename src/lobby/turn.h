// TURN credentials in the time-limited scheme that coturn's use-auth-secret
// accepts: the username is "<unix expiry time>:<tag>", the password
// base64(HMAC-SHA1(secret, username)). The lobby and the TURN server share only
// the secret. SHA-1 here signs short-lived credentials, as that scheme asks.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mofuron::lobby {

using Sha1Digest = std::array<uint8_t, 20>;

Sha1Digest Sha1(std::span<const uint8_t> data);
Sha1Digest HmacSha1(std::span<const uint8_t> key, std::span<const uint8_t> data);
std::string Base64(std::span<const uint8_t> data);

struct TurnCredentials {
    std::string username;
    std::string password;
};

// Credentials valid until expiresAt (unix seconds), for tag (a room's code).
TurnCredentials MakeTurnCredentials(std::string_view secret, int64_t expiresAt,
                                    std::string_view tag);

} // namespace mofuron::lobby
