// The lobby's words and its limits. Every message is one line of UTF-8 text
// ending in "\n": a verb, then fields separated by one space; for `cand` and
// `line` the last field is the rest of the line. Parse checks a line
// completely before anything of it is used. Plain C++: no socket, no clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mofuron::lobby {

// The lobby's TCP port unless told another.
inline constexpr uint16_t kDefaultPort = 47651;

// ---- Limits, each checked before any work on what arrived ----
// The longest message, its "\n" included.
inline constexpr size_t kMaxLine = 1024;
// The longest game version a room is registered with.
inline constexpr size_t kMaxVersion = 32;
// Rooms open at once; a host past it is told `full`.
inline constexpr size_t kMaxRooms = 4096;
// Connections open at once; past it a new one is closed unanswered.
inline constexpr size_t kMaxConnections = 16384;
// Connections open at once from one address (an IPv6 /64 counts as one).
inline constexpr size_t kMaxConnectionsPerAddress = 32;
// Rooms hosted at once from one address: filling every room takes many addresses.
inline constexpr size_t kMaxRoomsPerAddress = 8;
// Addresses remembered at once (for their connections and their guesses).
inline constexpr size_t kMaxAddresses = 2 * kMaxConnections;
// Onlookers of one room; past it a watcher is told `full`.
inline constexpr size_t kMaxOnlookersPerRoom = 64;
// Messages per connection: a bucket of kMessageBurst tokens refilled at
// kMessagesPerSecond; a message finding it empty gets `too-much`. A player
// uploads a few hundred lines a second in a busy rally's bursts.
inline constexpr int64_t kMessagesPerSecond = 400;
inline constexpr int64_t kMessageBurst = 4000;
// Record lines and bytes a room keeps (a three-minute match is some 800 lines,
// 14 KB: this is about an hour of play); past them its onlookers are told
// `too-much` and further uploads are dropped (the players play on). All rooms
// full: kMaxRooms * (kMaxRecordBytes + 4 * kMaxRecordLines), 1.3 GiB.
inline constexpr size_t kMaxRecordLines = 16384;
inline constexpr size_t kMaxRecordBytes = 256 * 1024;
// Bytes waiting to go out to one connection; a player past it is dropped. An
// onlooker's lines are made as its output drains, so it never gets there.
inline constexpr size_t kMaxOutgoing = 64 * 1024;
// A connection that says nothing this long is told `idle` (clients ping every kPingMs).
inline constexpr int64_t kPingMs = 10000;
inline constexpr int64_t kIdleMs = 35000;
// The first message (host, join or watch) must come this soon.
inline constexpr int64_t kFirstMessageMs = 10000;
// A room nobody joined closes this long after it was made (its host is told `idle`).
inline constexpr int64_t kRoomWaitMs = 30 * 60 * 1000;
// Code guesses (join or watch naming no room, or a taken one) per address per
// minute; past them every join or watch from it is told `slow-down`.
inline constexpr int64_t kGuessesPerMinute = 12;
// How long TURN credentials made for a join stay valid.
inline constexpr int64_t kTurnLifetimeS = 3600;
// A connection told an error is closed once its output is gone, or after this.
inline constexpr int64_t kLingerMs = 2000;
// Agreed times are whole milliseconds up to this (as a session's times).
inline constexpr int64_t kMaxTime = 2147483647;

enum class Verb : uint8_t {
    // Client -> lobby.
    Host,
    Join,
    Watch,
    Cred,
    Cand,
    CandDone,
    Line,
    Agreed,
    Ping,
    // Lobby -> client.
    Room,
    Stun,
    Turn,
    Peer,
    Watching,
    PeerLeft,
    Pong,
    Error,
};

// One message, its fields viewing the line it was parsed from.
struct Message {
    Verb verb = Verb::Ping;
    std::string_view field[3];
    int64_t ms = 0; // agreed: the time
};

// A line without its "\n"; nullopt for anything but a well-formed message.
std::optional<Message> Parse(std::string_view line);
// The verb's word on the wire.
std::string_view VerbWord(Verb verb);

// Reasons of `error`.
namespace reason {
inline constexpr std::string_view kNoRoom = "no-room";
inline constexpr std::string_view kSlowDown = "slow-down";
inline constexpr std::string_view kVersion = "version";
inline constexpr std::string_view kFull = "full";
inline constexpr std::string_view kBadMessage = "bad-message";
inline constexpr std::string_view kTooMuch = "too-much";
inline constexpr std::string_view kIdle = "idle";
inline constexpr std::string_view kRoomClosed = "room-closed";
inline constexpr std::string_view kDisagree = "disagree";
} // namespace reason

// Cuts bytes into lines: each whole line (without "\n") goes to onLine, which
// returns false to stop; the unfinished rest waits in partial. Returns false
// when a line (or the rest waiting) would be longer than kMaxLine, before
// anything of it is looked at.
template <typename OnLine>
bool SplitLines(std::string& partial, std::span<const uint8_t> bytes, OnLine&& onLine) {
    std::string_view in(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    while (!in.empty()) {
        const size_t nl = in.find('\n');
        if (nl == std::string_view::npos) {
            if (partial.size() + in.size() >= kMaxLine)
                return false;
            partial.append(in);
            return true;
        }
        if (partial.size() + nl + 1 > kMaxLine)
            return false;
        bool more;
        if (partial.empty()) {
            more = onLine(in.substr(0, nl));
        } else {
            partial.append(in.substr(0, nl));
            const std::string line = std::move(partial);
            partial.clear();
            more = onLine(std::string_view(line));
        }
        if (!more)
            return true;
        in.remove_prefix(nl + 1);
    }
    return true;
}

} // namespace mofuron::lobby
