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

  signals:
    void changed(); // after every batch of work: the window shows the game and status()
    void started();
    void ended(const QString& how);
    void refused(const QString& why); // the host turned us away
    void quitRequested();             // the quit item: the window closes

  private:
    void poll();
    void afterWork();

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
};

} // namespace mofuron::ui
