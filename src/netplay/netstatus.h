// Where a network game stands, as data for the window: the state, what to give
// a friend, whom we play and how it ended; and its words for the player.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace mofuron::ui {

struct NetStatus {
    enum class State : uint8_t {
        Waiting,      // the host waits for a player
        Joining,      // the joiner knocks
        Connected,    // a session is being played
        NotAnswering, // in a session, nothing heard from the other side for a while
        Ended,        // the session ended, or the join came to nothing
        Watching,     // an onlooker follows a session
    };
    State state = State::Waiting;
    bool host = true;          // the host plays 1P (the bottom), the joiner 2P (the top)
    QStringList addresses;     // host: this machine's addresses, to give a friend
    uint16_t port = 0;         // host: the port listened on
    QString joining;           // joiner: the address typed
    int secondsLeft = -1;      // joining, or not answering: seconds until it gives up
    QString opponent;          // the other side's address
    int64_t roundTrip = -1;    // ms; -1 before the first
    QString how;               // ended: how, in the player's words
    bool joinFailed = false;   // ended: the join never became a session
    bool waitingAgain = false; // ended: the host waits for the next player
    // Through a lobby: the room's invite code (the host, once given), and the
    // path the connection took (once found).
    bool lobby = false;
    QString code;
    enum class Path : uint8_t { Unknown, Direct, Relayed };
    Path path = Path::Unknown;
    // An onlooker: joining is the code it watches; how far it is behind the
    // players' agreed point, in ms.
    bool onlooker = false;
    int64_t behindMs = 0;
};

// The words of the game's language for each, one line for the status line.
QString NetStatusText(const NetStatus& s);
// One word for the title bar.
QString NetStatusWord(NetStatus::State state);
// The side played: "あなたは 1P (下)" or "あなたは 2P (上)".
QString SideText(bool host);
// What to give a friend: one "address:port" a line ("[v6]:port" for IPv6), or
// through a lobby the invite code.
QString AddressesToGive(const NetStatus& s);
// The path the connection took, in a few words; empty when not known.
QString PathText(NetStatus::Path path);

} // namespace mofuron::ui
