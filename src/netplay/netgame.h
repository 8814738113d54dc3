// A game played over the network, without its window: the session and its
// transport, the local player's keys and clicks, the session's record, all on a
// clock it is told. The program's network assembly puts it in a window.
#pragma once

// moc cannot parse the game's Japanese names.
#ifndef Q_MOC_RUN
#include "frame/frame.h"
#include "model/form.h"
#include "net/session.h"
#endif

#include "netplay/netstatus.h"
#include "netplay/transport.h"
#include "realtime/clock.h"
#include "realtime/waketimer.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QApplication;

namespace mofuron::ui {

class LineFile;

struct NetOptions {
    enum class Mode { Host, Join };
    Mode mode = Mode::Host;
    QString bind;                    // host: the address to listen on; empty for all
    uint16_t port = kDefaultNetPort; // host: the port; 0 for a free one
    QString address;                 // join: the host, with or without :port
    std::string record;              // the session's record (the name's bytes), or empty
    bool recordStates = false;
    QString version; // the game's version, compared at the handshake
};

// Splits "host[:port]"; false when the port is no number from 1 to 65535.
bool SplitHostPort(const QString& text, QString& host, uint16_t& port);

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
    NetTransport* transport() { return transport_.get(); }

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

    // What the title bar says besides the game's name.
    QString status() const;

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
    void changed(); // after every batch of work: the window shows the game and status()
    void started();
    void ended(const QString& how);
    void refused(const QString& why); // the host turned us away
    void quitRequested();             // the quit item: the window closes
    // The host: a player knocks while a match is played here; answerJoin() says
    // whether it may replace the match.
    void joinAsked(const QString& address);
    // The joiner: the join came to nothing (refused, unreachable, no answer): why.
    void joinFailed(const QString& why);
    // The session ended in the middle of a match, which now stands still.
    void matchStopped(const QString& how);

  private:
    void poll();
    void afterWork();
    // A player's connection arrived (the host), or ours did (the joiner).
    void peerArrived(NetTransport* t, const QString& address);
    // While the host is asked about a joiner, its messages wait; true when held.
    bool holdWhileAsking(const QByteArray& bytes);
    // The host's next session, after one has ended.
    void newSession();
    void failJoin(const QString& why);

    NetOptions options_;
    MsClock clock_;
    Form1 form_;
    Frame frame_;
    std::unique_ptr<net::Session> session_;
    std::unique_ptr<NetTransport> transport_;
    std::unique_ptr<LineFile> record_;
    WakeTimer wake_;   // the session's next due moment
    QTimer heartbeat_; // ENet's retransmits and pings, the session's heartbeats
    QString notice_;   // the last thing that happened, for the title

    net::SessionOptions sessionOptions_;
    QStringList addresses_; // this machine's, to give a friend
    int sessions_ = 0;      // sessions started from this game
    QString how_;           // how the last session (or the join) ended, for the player
    bool stopped_ = false;  // a match the session's end stopped
    bool joinFailed_ = false;
    int64_t joinDeadline_ = 0;     // the joiner gives up at this monotonic time
    bool asking_ = false;          // the host is asked whether a player may join
    QTimer askTimeout_;            // unanswered, the question is a no
    std::vector<QByteArray> held_; // the knocking player's messages meanwhile
    int64_t heldSince_ = 0;
};

} // namespace mofuron::ui
