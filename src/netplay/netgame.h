// A game played over the network, without its window: the session, the
// connection under it (net::Link over a UDP socket, resolved off the UI thread
// when joining), the local player's keys and clicks, the session's record, all
// on a clock it is told. The program's network assembly puts it in a window.
//
// Through a lobby, the host registers a room and is told its invite code, the
// joiner names the code; once both are there, the link runs over an ICE pipe
// instead of the socket (the lobby passes each side's credentials and
// candidates to the other), and while the session runs both upload its agreed
// record lines to the lobby for onlookers.
//
// The loop wakes when a datagram waits or when the session or the link has
// something due, and each wake takes at most what the link's room allows: a
// flood costs CPU, never the player's ticks.
#pragma once

// moc cannot parse the game's Japanese names, nor the C++20 of the link's.
#ifndef Q_MOC_RUN
#include "frame/frame.h"
#include "model/form.h"
#include "net/link.h"
#include "net/session.h"
#endif

#include "net/port.h"
#include "netplay/netstatus.h"
#include "realtime/clock.h"
#include "realtime/waketimer.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QApplication;
class QSocketNotifier;

namespace mofuron::netplay {
class Resolver;
class UdpSocket;
} // namespace mofuron::netplay

namespace mofuron::ice {
class Pipe;
} // namespace mofuron::ice

namespace mofuron::lobby {
struct Servers;
} // namespace mofuron::lobby

namespace mofuron::ui {

// The UDP port a host listens on unless told otherwise.
inline constexpr uint16_t kDefaultNetPort = net::kDefaultPort;

class LineFile;

struct NetOptions {
    enum class Mode { Host, Join };
    Mode mode = Mode::Host;
    QString bind;                    // host: the IPv4 or IPv6 address to listen on; empty for all
    uint16_t port = kDefaultNetPort; // host: the port; 0 for a free one
    QString address;    // join: HOST, HOST:PORT, IPv4:PORT, [IPv6]:PORT or a bare IPv6 address
    std::string record; // the session's record (the name's bytes), or empty
    bool recordStates = false;
    QString version; // the game's version, compared at the handshake
    // Through a lobby (HOST[:PORT]): the host registers a room there; a joiner
    // joins the room of code (an invite code) instead of an address.
    QString lobby;
    QString code;
    // Only for tests on one machine: ICE through the relay alone, or host
    // candidates on these addresses alone (see ice::Config).
    bool relayOnly = false;
    std::vector<std::string> iceLocal;
};

class LobbyLink;

class NetworkDriver : public QObject {
    Q_OBJECT
  public:
    // Starts listening or joining; error is set (and nothing else happens) when
    // the record cannot be opened or the port not listened on. clock: by default
    // the system's monotonic clock.
    NetworkDriver(const NetOptions& options, QString& error, MsClock clock = {});
    ~NetworkDriver() override;

    const Form1& form() const { return form_; }
    net::Session& session() { return *session_; }
    // The UDP port listened on (after port 0, the one the system chose).
    uint16_t port() const;
    // The other side's address and port, once connected ("[2001:db8::7]:47650").
    QString peerAddress() const;
    // The room's invite code, once the lobby gave it (the host through a lobby).
    const QString& inviteCode() const { return code_; }
    // Through a lobby, once the ICE pipe found its path: whether it is relayed.
    std::optional<bool> relayed() const { return relayed_; }
    // What went through the connection: datagrams and bytes, headers included.
    const net::LinkStats& linkStats() const { return link_->stats(); }

    // The local player's inputs (the window's keys and menus come here; a test
    // harness may call them itself).
    void keyDown(int code);
    void keyUp(int code);
    // false when refused. seen: the screen the player saw when the click began
    // (when the menu opened); by default the one shown now.
    bool click(ItemId id, std::optional<uint16_t> seen = std::nullopt);
    // The screen shown now, for a click to say what it was made on.
    uint16_t screen() const { return session_->screen(); }
    // The session is being played (not waiting for it, nor after it).
    bool networkSession() const;
    // Leaves the session (if any): asks for the window to close; finish()
    // settles the end with the other side.
    void leaveAndQuit();
    // After the window has closed: settles the end with the other side for a
    // bounded time, writes the rest of the record, says goodbye.
    void finish();

    // Where the game stands, for the window.
    NetStatus netStatus() const;
    // The session ended in the middle of a match: the game stands still (no
    // tick, no key, no click but the way back) until backToTitle().
    bool stopped() const { return stopped_; }
    // From a stopped match back to the title, as the quit item does in a match
    // (the load event); from there the game plays on locally.
    void backToTitle();
    // The host's answer to a player who knocked during a match here (joinAsked).
    void answerJoin(bool accept);

  signals:
    void changed(); // after every batch of work: the window shows the game and netStatus()
    void started();
    void ended(const QString& how);
    void refused(const QString& why); // the host turned us away
    void failed(const QString& why);  // the host could not be reached, or its name not found
    void quitRequested();             // the quit item: the window closes
    // The host: a player knocks while a match is played here; answerJoin() says
    // whether it may replace the match.
    void joinAsked(const QString& address);
    // The joiner: the join came to nothing (refused, unreachable, no answer): why.
    void joinFailed(const QString& why);
    // The session ended in the middle of a match, which now stands still.
    void matchStopped(const QString& how);

  private:
    // One wake of the loop: what waits in the socket (no more than the link's
    // room), then whatever is due.
    void wake();
    // Without a lobby: the UDP socket the session runs on (and, joining, the
    // host's name being looked up); false, with error set, when it cannot open.
    bool openSocket(QString& error);
    void resolved();
    // Hands the link's events to the session; false when there were none.
    bool takeLinkEvents(int64_t now);
    void afterWork();
    // Ends the connection once what must arrive has been acknowledged, or
    // after a while.
    void closeWhenSettled(int64_t now);
    void sendToLink(int64_t now);
    // The link's datagrams into the pipe (dropped while there is none yet).
    void sendDatagrams();
    void arm(int64_t now);
    // Refuses the player connected now, with a reason it is told.
    void refuse(int64_t now, net::RefuseReason reason);
    // A player's connection arrived (the host), or ours did (the joiner).
    void peerArrived(int64_t now);
    // While the host is asked about a joiner, its packets wait; true when held.
    bool holdWhileAsking(std::span<const uint8_t> bytes);
    // The host's next session, after one has ended.
    void newSession();
    void failJoin(const QString& why);
    // A failure that keeps a session from happening, for either side: the
    // window says why, as for a failed join.
    void failStart(const QString& why);

    // Through a lobby: what the lobby and the ICE pipe said, and the uploads.
    void lobbyActivity();
    void openPipe(const lobby::Servers& servers);
    bool takePipeEvents(int64_t now);
    // The record's new lines: to the file and, through a lobby, uploaded.
    void takeRecord(int64_t now, bool last);
    void watchPipe(int fd);

    NetOptions options_;
    MsClock clock_;
    Form1 form_;
    Frame frame_;
    std::unique_ptr<net::Session> session_;
    std::unique_ptr<netplay::UdpSocket> socket_;
    std::unique_ptr<net::Link> link_;
    net::Pipe* pipe_ = nullptr; // the socket, or the ICE pipe once there is one
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<LineFile> record_;
    WakeTimer wake_;                 // the session's or the link's next due moment
    std::optional<int64_t> closeBy_; // a close waiting for the peer's acknowledgements
    bool finishing_ = false;
    bool ready_ = false; // started without an error

    // Through a lobby.
    std::unique_ptr<LobbyLink> lobby_;
    std::unique_ptr<ice::Pipe> ice_;
    QString code_;
    std::optional<bool> relayed_;
    int64_t agreedUploaded_ = -1; // the agreed point last uploaded
    int64_t nextAgreedUpload_ = 0;
    QString dropped_; // why the connection under a session was dropped, when a limit was broken

    net::SessionOptions sessionOptions_;
    QStringList addresses_; // this machine's, to give a friend
    int sessions_ = 0;      // sessions started from this game
    QString how_;           // how the last session (or the join) ended, for the player
    bool stopped_ = false;  // a match the session's end stopped
    bool joinFailed_ = false;
    int64_t joinDeadline_ = 0;               // the joiner gives up at this monotonic time
    bool asking_ = false;                    // the host is asked whether a player may join
    QTimer askTimeout_;                      // unanswered, the question is a no
    std::vector<std::vector<uint8_t>> held_; // the knocking player's packets meanwhile
    int64_t heldSince_ = 0;
    // Last: gone first, so that its answer never comes to a driver being destroyed.
    std::unique_ptr<netplay::Resolver> resolver_;
};

} // namespace mofuron::ui
