// The game's connection to the lobby, in Qt's loop: the lobby's address
// resolved off the UI thread, the TCP stream, and the lobby client that speaks
// over it. Whoever owns it (a player's driver or an onlooker's) hears of each
// batch through a callback and takes the client's events itself.
#pragma once

#include "realtime/clock.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace mofuron::lobby {
class Client;
enum class Role : uint8_t;
} // namespace mofuron::lobby

namespace mofuron::netplay {
class Resolver;
class TcpStream;
} // namespace mofuron::netplay

namespace mofuron::ui {

class LobbyLink : public QObject {
    Q_OBJECT
  public:
    // Starts resolving address (HOST[:PORT]) and then connecting. activity is
    // called after each batch in which the client may have events; failed when
    // the lobby cannot be reached or the stream breaks (the client hears of it
    // too), with why in the player's words.
    LobbyLink(const QString& address, lobby::Role role, const std::string& code,
              const std::string& version, MsClock clock, std::function<void()> activity);
    ~LobbyLink() override;

    lobby::Client& client() { return *client_; }
    // Sends what the client has to send; call after telling the client anything.
    void flush();
    // Writes what waits for a bounded time (leaving: the last uploads).
    void drain(int64_t ms);
    // The last wake read all it could take and more waits: the caller is
    // catching up with the lobby.
    bool behind() const;
    // Why the stream failed, once it did (empty before).
    const QString& error() const { return error_; }

  private:
    void resolved();
    void wake();
    void watch();

    QString address_;
    MsClock clock_;
    std::function<void()> activity_;
    std::unique_ptr<lobby::Client> client_;
    std::unique_ptr<netplay::TcpStream> stream_;
    std::unique_ptr<QSocketNotifier> reading_, writing_;
    int watchedFd_ = -1;
    QTimer wake_; // the client's keep-alive and the stream's connect deadline
    QString error_;
    bool closed_ = false;
    bool opened_ = false; // the stream was open once
    // Last: gone first, so that its answer never comes to a link being destroyed.
    std::unique_ptr<netplay::Resolver> resolver_;
};

} // namespace mofuron::ui
