// The messages two games of a network session exchange, and their byte form.
// Every message fits in kMaxMessage bytes; Decode checks a message completely
// (length, kinds, ranges, order of times) before anything of it is used, and
// returns Malformed for anything else. Plain C++: the fuzzer runs it headless.
#pragma once

#include "model/tables.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace mofuron::net {

// Raised whenever the meaning of a message changes.
inline constexpr uint16_t kProtocolVersion = 4;
inline constexpr size_t kMaxMessage = 512;
// Inputs one heartbeat carries at most; more wait for the next.
inline constexpr size_t kMaxInputs = 48;
// The longest game version and refusal text carried.
inline constexpr size_t kMaxVersion = 32;
inline constexpr size_t kMaxReason = 160;
// Session times, like a script's, are whole milliseconds up to this.
inline constexpr int64_t kMaxTime = 2147483647;

enum class InputKind : uint8_t { KeyDown, KeyUp, Click };

// One input of a side, at its session time.
struct Input {
    int64_t t = 0;
    InputKind kind = InputKind::KeyDown;
    uint16_t code = 0;                // the key code of a key
    ItemId item = ItemId::モード選択; // the item of a click
    // The screen a click was made on, numbered as the timeline counts them: a
    // click whose screen is gone when it applies is dropped.
    uint16_t screen = 0;
    friend bool operator==(const Input&, const Input&) = default;
};

// The joiner's first word: who it is, and a stamp of its own clock that the
// host echoes, for the first estimate of the round trip.
struct Hello {
    uint16_t protocol = kProtocolVersion;
    std::string game; // the game's version
    uint32_t stamp = 0;
    friend bool operator==(const Hello&, const Hello&) = default;
};

// The host's answer: the session clock started when it sent this.
struct Welcome {
    uint16_t protocol = kProtocolVersion;
    std::string game;
    uint32_t echo = 0;
    friend bool operator==(const Welcome&, const Welcome&) = default;
};

// Declined: the host was asked during a match of its own and said no.
enum class RefuseReason : uint8_t { Version, Busy, BadMessage, Protocol, Declined };
inline constexpr uint8_t kRefuseReasons = 5;

struct Refuse {
    RefuseReason reason = RefuseReason::Version;
    // Version, Protocol: the refuser's game version or protocol number; the
    // receiver shows only what its reason names, and this only when it reads as
    // a version (see VersionText).
    std::string text;
    friend bool operator==(const Refuse&, const Refuse&) = default;
};

// Sent every few tens of milliseconds, and soon after each input: the inputs
// the other side has not acknowledged (numbered from firstSeq; a click carries
// the screen it was made on after its item), its lead, what this side
// has received of the other's, the promise "none of my inputs are earlier than
// bound", the hash of the agreed state at the latest whole second, and whether
// this side is ending the session at endAt.
struct Heartbeat {
    uint32_t ack = 0; // the other side's inputs received, in order, without a gap
    int64_t bound = 0;
    uint32_t firstSeq = 1; // the number of inputs[0]; inputs count from 1
    std::vector<Input> inputs;
    uint32_t hashSecond = 0; // 0: no hash yet
    uint64_t hash = 0;
    // How far, in ms, this side's clock has lately been ahead of the other's
    // promises when they arrived: the joiner balances the two.
    int16_t lead = 0;
    bool ending = false;
    int64_t endAt = 0;
    friend bool operator==(const Heartbeat&, const Heartbeat&) = default;
};

// Round trips, stamped with the sender's own monotonic clock; the answer
// carries the answering side's session time when it answered.
struct Ping {
    uint32_t stamp = 0;
    friend bool operator==(const Ping&, const Ping&) = default;
};
struct Pong {
    uint32_t echo = 0;
    int64_t sessionTime = 0;
    friend bool operator==(const Pong&, const Pong&) = default;
};

// What a message that cannot be used was wrong with.
struct Malformed {
    const char* why = "";
    friend bool operator==(const Malformed& a, const Malformed& b) {
        return std::string(a.why) == b.why;
    }
};

using Message = std::variant<Malformed, Hello, Welcome, Refuse, Heartbeat, Ping, Pong>;

// The bytes of a message (never more than kMaxMessage); an unfit message (a
// text too long, too many inputs, a time out of range) encodes as nothing.
std::vector<uint8_t> Encode(const Message& m);
Message Decode(std::span<const uint8_t> bytes);

// text when it reads as a version (letters, digits and ".+-~_", at most
// kMaxVersion), else "?": what the other side says is never shown raw.
std::string VersionText(const std::string& text);

// How a session's record spells an input: "<t> key-down 37", "<t> click 二人用".
std::string ScriptLine(const Input& in);

} // namespace mofuron::net
