// Invite codes as made and as typed, and the hashes under the TURN credentials
// against their published test vectors.
#include "lobby/code.h"
#include "lobby/turn.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace mofuron::lobby;

namespace {

// A view without a copy: the text must outlive it. A temporary string in the same expression lives
// long enough.
std::span<const uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Two lower-case digits a byte, high half first: 0xa9 gives 10 and 9, so "a9". The published
// digests are written the same way.
std::string Hex(std::span<const uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

TEST(LobbyCode, MadeFromFortyRandomBitsFiveAtATime) {
    struct Case {
        std::array<uint8_t, kCodeRandomBytes> random;
        const char* code;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, "+2222-2222"},
        {{0xff, 0xff, 0xff, 0xff, 0xff}, "+ZZZZ-ZZZZ"},
        // Places 1 to 8 of the alphabet ("2" is place 0), five bits each, highest first.
        {{0x08, 0x86, 0x42, 0x98, 0xe8}, "+3456-789A"},
        // The last symbol is the lowest five bits.
        {{0, 0, 0, 0, 0x1f}, "+2222-222Z"},
        {{0x80, 0, 0, 0, 0}, "+J222-2222"},
    };
    // For 0x80 the first five bits are 10000, place 16, which is "J" because the alphabet leaves
    // out "I". The row from 0x08 0x86 splits into 00001, 00010, 00011 and so on, up to 01000.
    for (const Case& c : cases)
        EXPECT_EQ(MakeCode(c.random), c.code);
}

TEST(LobbyCode, ReadLenientlyAndOnlyWhenItStartsWithPlus) {
    struct Case {
        const char* typed;
        // What IsInviteCode must say. It goes by the "+" alone and does not look at whether the
        // rest is a proper code.
        bool isCode;
        // What NormalizeCode must return: upper case with the one "-", or nullopt if it is not
        // eight valid symbols after "+".
        std::optional<std::string> canonical;
    };
    const Case cases[] = {
        {"+K7QM-2XPA", true, "+K7QM-2XPA"},
        {"+k7qm2xpa", true, "+K7QM-2XPA"},
        {"  +K7QM 2XPA \n", true, "+K7QM-2XPA"},
        {"+K-7-Q-M-2-X-P-A", true, "+K7QM-2XPA"},
        {"+K7QM-2XP", true, std::nullopt},    // a symbol short
        {"+K7QM-2XPAA", true, std::nullopt},  // one too many
        {"+K7QM-2XP0", true, std::nullopt},   // 0 is no symbol (nor O, 1, I)
        {"+K7QM-2XPO", true, std::nullopt},   //
        {"+K7QM-2XP1", true, std::nullopt},   //
        {"+K7QM-2XPI", true, std::nullopt},   //
        {"+K7QM_2XPA", true, std::nullopt},   // only "-" and spaces are skipped
        {"+", true, std::nullopt},            //
        {"K7QM-2XPA", false, std::nullopt},   // no "+": a host name
        {"example.org", false, std::nullopt}, //
        {"[2001:db8::1]:47650", false, std::nullopt},
        {"192.0.2.1", false, std::nullopt},
        {"", false, std::nullopt},
    };
    // The two answers are checked apart because they may differ: "+K7QM-2XP" counts as a code, yet
    // has no canonical form.
    for (const Case& c : cases) {
        EXPECT_EQ(IsInviteCode(c.typed), c.isCode) << c.typed;
        EXPECT_EQ(NormalizeCode(c.typed), c.canonical) << c.typed;
    }
}

TEST(LobbyCode, EveryMadeCodeReadsBackAsItself) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        // The factor is about a thousandth of 2^40, so the values spread over all 40 bits. The
        // largest, 999 * 1099511627 + 17 = 1098412115390, is still below 2^40, so nothing is cut
        // off and no two are equal.
        const auto v = static_cast<uint64_t>(i) * 1099511627ull + 17;
        // Highest byte first, the order in which MakeCode reads its bits.
        const std::array<uint8_t, kCodeRandomBytes> r{
            static_cast<uint8_t>(v >> 32), static_cast<uint8_t>(v >> 24),
            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        const std::string code = MakeCode(r);
        EXPECT_EQ(code.size(), kCodeLength);
        // A made code is already canonical, so normalizing must leave it as it is.
        EXPECT_EQ(NormalizeCode(code), code);
        seen.insert(code);
    }
    // Different random bits must give different codes; a bit dropped in MakeCode could show up
    // here as a smaller set.
    EXPECT_EQ(seen.size(), 1000u);
}

// FIPS 180 examples.
TEST(LobbyTurn, Sha1Vectors) {
    EXPECT_EQ(Hex(Sha1(Bytes("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(Sha1(Bytes(""))), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // 56 bytes long, so the padding no longer fits beside the text and a second block is needed.
    EXPECT_EQ(Hex(Sha1(Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // 1000000 / 64 is exactly 15625 blocks, with the padding in one of its own.
    const std::string million(1000000, 'a');
    EXPECT_EQ(Hex(Sha1(Bytes(million))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // Lengths around the padding's block edge.
    EXPECT_EQ(Hex(Sha1(Bytes(std::string(55, 'a')))), "c1c8bbdc22796e28c0e15163d20899b65621d65a");
    // One block holds 55 bytes, the 0x80 mark and the 8-byte length: 64 in all. With 56 bytes the
    // length moves to a second block.
    EXPECT_EQ(Hex(Sha1(Bytes(std::string(56, 'a')))), "c2db330f6083854c99d4b5bfb6e8f29f201be699");
    // The text fills its block exactly, so the second block is padding only.
    EXPECT_EQ(Hex(Sha1(Bytes(std::string(64, 'a')))), "0098ba824b5c16427bd7a1122a5a442a25ec644d");
}

// RFC 2202, HMAC-SHA1's seven test cases.
TEST(LobbyTurn, HmacSha1Vectors) {
    struct Case {
        std::vector<uint8_t> key;
        std::string data;
        const char* mac;
    };
    // Bytes above 0x7f, which a plain char may hold as negative; Bytes reads them as unsigned.
    const std::string rep50dd(50, '\xdd');
    const std::string rep50cd(50, '\xcd');
    std::vector<uint8_t> key4;
    // The key is the bytes 0x01 to 0x19, 25 of them.
    for (uint8_t i = 1; i <= 25; ++i)
        key4.push_back(i);
    // Keys shorter than the 64-byte block are filled up with zeros, while the 80-byte ones are
    // first hashed down to 20 bytes. The last row also has data longer than a block.
    const Case cases[] = {
        {std::vector<uint8_t>(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {{'J', 'e', 'f', 'e'},
         "what do ya want for nothing?",
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::vector<uint8_t>(20, 0xaa), rep50dd, "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {key4, rep50cd, "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::vector<uint8_t>(20, 0x0c), "Test With Truncation",
         "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {std::vector<uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::vector<uint8_t>(80, 0xaa),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(HmacSha1(c.key, Bytes(c.data))), c.mac) << c.data;
}

// RFC 4648's examples.
TEST(LobbyTurn, Base64Vectors) {
    // Input and expected output, going through all three remainders of the length by 3: two "=",
    // one, or none.
    const char* cases[][2] = {{"", ""},
                              {"f", "Zg=="},
                              {"fo", "Zm8="},
                              {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="},
                              {"fooba", "Zm9vYmE="},
                              {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases)
        EXPECT_EQ(Base64(Bytes(c[0])), c[1]);
    // These bits split into 62, 63, 62, 63, the two places where the standard alphabet has "+" and
    // "/" and the URL variant has other characters.
    const std::vector<uint8_t> high{0xfb, 0xff, 0xbf};
    EXPECT_EQ(Base64(high), "+/+/");
}

// The username names the expiry and the tag; the password is what a TURN server
// holding the same secret computes (here: Python's hmac module).
TEST(LobbyTurn, CredentialsInTheSharedSecretScheme) {
    const TurnCredentials c = MakeTurnCredentials("north-wind", 1700003600, "K7QM2XPA");
    // The time passed in is the expiry itself; no lifetime is added to it here.
    EXPECT_EQ(c.username, "1700003600:K7QM2XPA");
    EXPECT_EQ(c.password, "5l4c/KuKSOfibJPnglokAdew34L=");
}

} // namespace
