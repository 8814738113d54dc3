// A game played over the network: the window, the local keys and clicks, the
// session and its transport, the session's record. The game's main calls
// RunNetworkGame and nothing else of it.
#pragma once

// moc cannot parse the game's Japanese names.
#ifndef Q_MOC_RUN
#include "frame/frame.h"
#include "model/form.h"
#include "net/session.h"
#endif

#include "input/keyfeed.h"
#include "input/pads.h"
#include "netplay/transport.h"
#include "realtime/waketimer.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

class QApplication;

namespace mofuron::ui {

class GameWindow;
class InputBridge;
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

// Also what the local player's pads play.
class NetworkGame : public QObject, public PadTarget {
    Q_OBJECT
  public:
    // Starts listening or joining; error is set (and nothing else happens) when
    // the record cannot be opened or the port not listened on.
    NetworkGame(const NetOptions& options, QString& error);
    ~NetworkGame() override;

    GameWindow& window() { return *window_; }
    net::Session& session() { return *session_; }
    const Form1& form() const override { return form_; }
    NetTransport* transport() { return transport_.get(); }

    // The local player's inputs (the window's keys and menus come here; a test
    // harness may call them itself).
    void keyDown(int code);
    void keyUp(int code);
    bool click(ItemId id) override; // false when refused
    // The road of the window's keys and the pads' to keyDown and keyUp: a code
    // held by both is let go by the last.
    KeyFeed& keyFeed() override;
    // The window is active and no menu is open.
    bool keysReachGame() const override;
    // The session is being played (not waiting for it, nor after it).
    bool networkSession() const override;
    // Leaves the session (if any) and ends the program once it is settled.
    void leaveAndQuit();
    // After the window has closed: settles the end with the other side for a
    // bounded time, writes the rest of the record, says goodbye.
    void finish();

    // What the title bar says besides the game's name.
    QString status() const;

  signals:
    void started();
    void ended(const QString& how);
    void refused(const QString& why); // the host turned us away

  private:
    void poll();
    void afterWork();
    void releaseKeys();
    void updateTitle();

    NetOptions options_;
    Form1 form_;
    Frame frame_;
    std::unique_ptr<net::Session> session_;
    std::unique_ptr<NetTransport> transport_;
    std::unique_ptr<LineFile> record_;
    std::unique_ptr<GameWindow> window_;
    InputBridge* input_ = nullptr; // the window's keys, owned by the window
    WakeTimer wake_{true};         // the session's next due moment
    QTimer heartbeat_;             // ENet's retransmits and pings, the session's heartbeats
    QString notice_;               // the last thing that happened, for the title
    bool quitting_ = false;
};

} // namespace mofuron::ui
