/*
 * Turns a shared secret and an expiry time into a TURN username and password, with its own SHA-1,
 * HMAC and Base64. MakeTurnCredentials writes the username first, then HmacSha1 keys a hash of it
 * with the secret, and Base64 makes the 20 raw bytes printable. HmacSha1 runs Sha1 twice, or three
 * times for a long key, and Sha1 feeds Block 64 bytes at a time. Nothing is kept between calls.
 */
#include "lobby/turn.h"

#include <bit>
#include <cstring>
#include <vector>

namespace mofuron::lobby {
namespace {

std::span<const uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Mixes 64 bytes at p into h. The words are read big-endian by shifts, so the result is the same
// on a machine of either byte order.
void Block(std::array<uint32_t, 5>& h, const uint8_t* p) {
    std::array<uint32_t, 80> w{};
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t{p[4 * i]} << 24 | uint32_t{p[4 * i + 1]} << 16 |
               uint32_t{p[4 * i + 2]} << 8 | uint32_t{p[4 * i + 3]};
    for (int i = 16; i < 80; ++i)
        w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = std::rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = t;
    }
    // Added to the old state, not put in its place: this carries the earlier blocks into the
    // digest.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

} // namespace

Sha1Digest Sha1(std::span<const uint8_t> data) {
    std::array<uint32_t, 5> h{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    size_t at = 0;
    for (; at + 64 <= data.size(); at += 64)
        Block(h, data.data() + at);
    // The tail, a 1 bit, zeros and the length in bits: one or two blocks.
    std::array<uint8_t, 128> tail{};
    const size_t left = data.size() - at;
    if (left > 0)
        std::memcpy(tail.data(), data.data() + at, left);
    tail[left] = 0x80;
    // The 0x80 byte and the 8 length bytes need 9 bytes after the data: 55 left over make 64 and
    // fit one block, 56 make 65 and take two.
    const size_t blocks = left + 9 > 64 ? 2 : 1;
    const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
    for (int i = 0; i < 8; ++i)
        tail[blocks * 64 - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    for (size_t b = 0; b < blocks; ++b)
        Block(h, tail.data() + 64 * b);
    Sha1Digest out;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
    return out;
}

Sha1Digest HmacSha1(std::span<const uint8_t> key, std::span<const uint8_t> data) {
    std::array<uint8_t, 64> k{};
    // The key must fill exactly one 64-byte block: a longer one is replaced by its 20-byte digest,
    // a shorter one keeps its bytes and is followed by zeros.
    if (key.size() > 64) {
        const Sha1Digest d = Sha1(key);
        std::memcpy(k.data(), d.data(), d.size());
    } else if (!key.empty()) {
        std::memcpy(k.data(), key.data(), key.size());
    }
    std::vector<uint8_t> inner(64 + data.size());
    for (size_t i = 0; i < 64; ++i)
        inner[i] = k[i] ^ 0x36;
    if (!data.empty())
        std::memcpy(inner.data() + 64, data.data(), data.size());
    const Sha1Digest innerHash = Sha1(inner);
    // One block of padded key and the 20-byte inner digest: 64 + 20 = 84.
    std::array<uint8_t, 84> outer{};
    for (size_t i = 0; i < 64; ++i)
        outer[i] = k[i] ^ 0x5c;
    std::memcpy(outer.data() + 64, innerHash.data(), innerHash.size());
    return Sha1(outer);
}

std::string Base64(std::span<const uint8_t> data) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const uint32_t v = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
        for (int s = 18; s >= 0; s -= 6)
            out += kAlphabet[(v >> s) & 63];
    }
    // One byte left gives two characters and "==": 0x4D becomes "TQ==". Two left give three and
    // "=", so a 20-byte digest makes 6 * 4 + 4 = 28 characters.
    if (i + 1 == data.size()) {
        const uint32_t v = uint32_t{data[i]} << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == data.size()) {
        const uint32_t v = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

TurnCredentials MakeTurnCredentials(std::string_view secret, int64_t expiresAt,
                                    std::string_view tag) {
    TurnCredentials c;
    // The MAC covers this exact text, so the username must be complete before it is hashed:
    // 1700000000 and tag "ABC" give "1700000000:ABC". A change to it afterwards would no longer
    // match the password.
    c.username = std::to_string(expiresAt) + ":" + std::string(tag);
    const Sha1Digest mac = HmacSha1(Bytes(secret), Bytes(c.username));
    c.password = Base64(mac);
    return c;
}

} // namespace mofuron::lobby
