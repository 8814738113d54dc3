// The lobby's logic: rooms, invite codes, the players' ICE words passed on, the
// agreed record kept and handed to onlookers. Plain C++: told the time, handed
// the bytes of each connection and random bytes; it owns no socket. The caller
// opens a connection with its peer's address, feeds it what arrived, writes
// what Outgoing() holds and closes the connections Lobby is done with.
// Every limit is in protocol.h and checked before any work on what arrived.
#pragma once

#include "lobby/protocol.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mofuron::lobby {

using ConnId = uint64_t;

// The time, as the caller's clocks tell it: monotonic milliseconds for
// deadlines, unix seconds for the TURN credentials' expiry.
struct Time {
    int64_t ms = 0;
    int64_t unix = 0;
};

struct LobbyOptions {
    std::vector<std::string> stun; // addresses with port, never names
    std::vector<std::string> turn;
    std::string turnSecret; // shared with the TURN servers; needed when turn is given
    // Fills its span with random bytes (invite codes).
    std::function<void(std::span<uint8_t>)> random;
};

struct LobbyStats {
    size_t connections = 0;
    size_t rooms = 0;
    size_t onlookers = 0;
    size_t addresses = 0;
    size_t recordBytes = 0; // record lines kept, all rooms
};

class Lobby {
  public:
    explicit Lobby(LobbyOptions options);
    ~Lobby();
    Lobby(const Lobby&) = delete;
    Lobby& operator=(const Lobby&) = delete;

    // A connection accepted from address (a key for the peer's address: the
    // caller counts an IPv6 /64 as one). nullopt: over a limit; close it.
    std::optional<ConnId> Open(std::string_view address, Time now);
    // Bytes that arrived on it.
    void Receive(ConnId id, std::span<const uint8_t> bytes, Time now);
    // The peer closed it, or the caller did: forget it.
    void Closed(ConnId id, Time now);
    // Time-outs; call when NextDue() comes.
    void Tick(Time now);
    int64_t NextDue() const;

    // What to write to the connection now (at most about kMaxOutgoing; an
    // onlooker's lines are made as this drains); Wrote() takes n bytes of it.
    std::string_view Outgoing(ConnId id);
    void Wrote(ConnId id, size_t n);
    // Connections whose output grew or that are done with, since last asked.
    std::vector<ConnId> TakeReady();
    // Done with: close it once Outgoing() is empty (then tell Closed()).
    bool Closing(ConnId id) const;
    // Done with and nothing more to write: close it now.
    bool ShouldClose(ConnId id) const;

    LobbyStats stats() const;

  private:
    struct State;
    std::unique_ptr<State> s_;
};

// Deadlines are looked at this often.
inline constexpr int64_t kTickMs = 250;

} // namespace mofuron::lobby
