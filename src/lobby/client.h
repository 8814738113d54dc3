// A game's side of the lobby: what the game says to it and what it says back,
// over one TCP stream that the caller carries. Plain C++ like the session: told
// the time and handed bytes; no socket, no clock.
//
// The lobby's words are lines of UTF-8 text ending in "\n" (see protocol.h).
// A host registers a room and is told its invite code; a joiner or an onlooker
// names a code. Both players are told the STUN and TURN servers (addresses,
// with TURN credentials made for this join) and then "peer": from there each
// side's ICE credentials and candidates go to the other through the lobby.
// While the session runs, both players upload its agreed record lines and how
// far they have agreed; an onlooker is sent only what both uploads agree on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mofuron::lobby {

enum class Role : uint8_t { Host, Join, Watch };

// A TURN server and the credentials made for this join.
struct TurnServer {
    std::string address; // "192.0.2.1:3478", "[2001:db8::1]:3478": an address, never a name
    std::string username;
    std::string password;
};

struct Servers {
    std::vector<std::string> stun; // addresses, as for TURN
    std::vector<TurnServer> turn;
};

struct ClientEvent {
    enum class Kind : uint8_t {
        Code,            // host: the room is registered under text (the invite code)
        Peer,            // players: the other player is there; servers to use; start ICE
        PeerCredentials, // the other player's ICE ufrag (text) and password (text2)
        PeerCandidate,   // one of the other player's ICE candidates (text: its SDP line)
        PeerCandidatesDone,
        Watching,      // onlooker: the code is good; lines follow
        Line,          // onlooker: one agreed record line (text, without its "\n")
        AgreedThrough, // onlooker: both players agree on the game through ms
        PeerLeft,      // the other player left the lobby
        Failed,        // the lobby turned us away or broke off: text says why, for the player;
                       // text2 is the reason's word ("no-room", "idle"..., or "closed",
                       // "timeout", "bad-code", "bad-version" when the lobby went away,
                       // went quiet, the code is no code or the version no single word)
    };
    Kind kind;
    std::string text;
    std::string text2;
    Servers servers;
    int64_t ms = 0;
};

class Client {
  public:
    // code: the invite code to join or watch (empty for a host); version: the
    // game's version (a room's players and onlookers all play the same).
    Client(Role role, std::string code, std::string version);
    ~Client();
    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;

    // Bytes that arrived on the stream; the lobby closing it is Closed().
    void Receive(std::span<const uint8_t> bytes, int64_t now);
    void Closed(int64_t now);
    // Keeps the stream alive; call when NextDue() comes.
    void Tick(int64_t now);
    int64_t NextDue() const;

    // What to write to the stream now (taken: the next call has only what is new).
    std::vector<uint8_t> TakeOutgoing();
    std::optional<ClientEvent> Next();

    // The ICE agent's own, for the other player.
    void SendCredentials(std::string_view ufrag, std::string_view password);
    void SendCandidate(std::string_view sdpLine);
    void SendCandidatesDone();
    // Players: one agreed record line (without "\n"), and how far the game is agreed.
    void UploadLine(std::string_view line);
    void UploadAgreedThrough(int64_t ms);

    bool failed() const;

  private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace mofuron::lobby
