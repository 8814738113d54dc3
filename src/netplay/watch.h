// An onlooker's side of a session, without its window: the lobby's lines and
// agreed points for an invite code, applied to a game of its own (net::Onlooker)
// that catches up from the session's start at once and then follows the
// players a little behind their agreed point, on a clock it is told, so that it
// never has to go back. With a record, it writes the players' record as far as
// it watched. The program's watch assembly puts it in a window.
#pragma once

// moc cannot parse the game's Japanese names.
#ifndef Q_MOC_RUN
#include "frame/frame.h"
#include "model/form.h"
#include "net/onlooker.h"
#endif

#include "netplay/netstatus.h"
#include "realtime/clock.h"
#include "realtime/waketimer.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

namespace mofuron::ui {

class LineFile;
class LobbyLink;

// How far behind the newest agreed point an onlooker follows: enough for the
// next one to come before the game reaches it, so that it moves smoothly.
inline constexpr int64_t kWatchBehindMs = 300;

struct WatchOptions {
    QString lobby;      // HOST[:PORT]
    QString code;       // the room's invite code
    std::string record; // the record's file name (its bytes), or empty
    QString version;    // the game's version: the room's players play the same
};

class WatchDriver : public QObject {
    Q_OBJECT
  public:
    // Starts connecting; error is set (and nothing else happens) when the
    // record cannot be opened. clock: by default the system's monotonic clock.
    WatchDriver(const WatchOptions& options, QString& error, MsClock clock = {});
    ~WatchDriver() override;

    const Form1& form() const { return form_; }
    const net::Onlooker& onlooker() const { return onlooker_; }
    NetStatus netStatus() const;
    // After the window has closed: writes the record as far as it was watched.
    void finish();

  signals:
    void changed();
    void watching();                 // the lobby took the code: the game follows
    void ended(const QString& how);  // the session is over, or the lobby stopped
    void failed(const QString& why); // the code was refused, or no lobby answered

  private:
    void lobbyActivity();
    // Runs the game as far as the clock says, writes the record, arms the timer.
    void advance();
    // The game time the onlooker shows at monotonic time mono.
    int64_t target(int64_t mono) const;
    void end(const QString& how);
    // What the onlooker applied since, to the record (when there is one).
    void writeRecord(bool flush);

    WatchOptions options_;
    MsClock clock_;
    Form1 form_;
    Frame frame_;
    net::Onlooker onlooker_;
    std::unique_ptr<LineFile> record_;
    WakeTimer wake_;
    bool watching_ = false;
    bool over_ = false;
    QString how_;
    int64_t newestAt_ = 0; // the monotonic time the newest agreed point came
    std::unique_ptr<LobbyLink> lobby_;
};

} // namespace mofuron::ui
