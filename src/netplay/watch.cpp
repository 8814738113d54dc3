#include "netplay/watch.h"

#include "game/wiring.h"
#include "lobby/client.h"
#include "netplay/lobbylink.h"
#include "recording/recorder.h"

#include <algorithm>
#include <cstdio>

namespace mofuron::ui {

WatchDriver::WatchDriver(const WatchOptions& options, QString& error, MsClock clock)
    : options_(options), clock_(OrSteady(clock)), frame_(form_, GameHandlers()),
      onlooker_(form_, frame_), wake_(!clock) {
    if (!options.record.empty()) {
        LineFile::OpenError why{};
        std::string message;
        record_ = LineFile::Open(options.record, why, message);
        if (!record_) {
            error = QString::fromStdString(message);
            return;
        }
    }
    connect(&wake_, &WakeTimer::fired, this, &WatchDriver::advance);
    lobby_ = std::make_unique<LobbyLink>(options.lobby, lobby::Role::Watch,
                                         options.code.toStdString(), options.version.toStdString(),
                                         clock_, [this] { lobbyActivity(); });
}

WatchDriver::~WatchDriver() = default;

void WatchDriver::lobbyActivity() {
    if (over_)
        return;
    using Kind = lobby::ClientEvent::Kind;
    const int64_t now = clock_();
    while (std::optional<lobby::ClientEvent> e = lobby_->client().Next()) {
        switch (e->kind) {
        case Kind::Watching:
            if (!watching_) {
                watching_ = true;
                emit watching();
            }
            break;
        case Kind::Line:
            if (!onlooker_.Line(e->text)) {
                std::fprintf(stderr, "mofuron: the lobby sent a line that is no record's: %s\n",
                             onlooker_.error().c_str());
                end(QStringLiteral("ロビーから正しくないデータが届きました"));
                return;
            }
            break;
        case Kind::AgreedThrough:
            if (e->ms > onlooker_.agreed()) {
                newestAt_ = now;
                onlooker_.Agreed(e->ms);
            }
            break;
        case Kind::Failed:
            if (!watching_) {
                const QString why =
                    !lobby_->error().isEmpty() ? lobby_->error() : QString::fromStdString(e->text);
                over_ = true;
                how_ = QStringLiteral("観戦できませんでした: %1").arg(why);
                emit failed(why);
                emit changed();
                return;
            }
            // The room is over (or the lobby went): what came is shown to its end.
            end(QStringLiteral("観戦が終わりました (%1)").arg(QString::fromStdString(e->text)));
            return;
        case Kind::Code:
        case Kind::Peer:
        case Kind::PeerCredentials:
        case Kind::PeerCandidate:
        case Kind::PeerCandidatesDone:
        case Kind::PeerLeft:
            break; // a player's
        }
    }
    lobby_->flush();
    if (watching_)
        advance();
}

int64_t WatchDriver::target(int64_t mono) const {
    // A little behind the newest agreed point, moving on with the clock, and
    // never past it.
    const int64_t newest = onlooker_.agreed();
    return std::min(newest, newest - kWatchBehindMs + (mono - newestAt_));
}

void WatchDriver::advance() {
    if (over_)
        return;
    const int64_t now = clock_();
    // Catching up from the start runs every line and tick at once: only the
    // game where it stands is drawn.
    onlooker_.RunTo(target(now));
    writeRecord(false);
    if (onlooker_.ended()) {
        end(QStringLiteral("対戦が終わりました"));
        return;
    }
    // The next tick, at the monotonic time the game reaches it; none past the
    // newest agreed point (the next one wakes the game).
    const std::optional<int64_t> due = frame_.NextDue();
    const int64_t newest = onlooker_.agreed();
    if (due && *due < newest)
        wake_.arm(std::max(*due - target(now), int64_t{0}) + now, now);
    else if (onlooker_.position() < newest)
        wake_.arm(now + std::max<int64_t>(newest - target(now), 1), now);
    else
        wake_.stop();
    // Catching up, only the game where it stands once all has come is drawn.
    if (!lobby_->behind())
        emit changed();
}

void WatchDriver::end(const QString& how) {
    if (over_)
        return;
    // What the players agreed is all shown: the last stretch at once.
    onlooker_.RunToAgreed();
    writeRecord(true);
    over_ = true;
    how_ = how;
    wake_.stop();
    emit ended(how);
    emit changed();
}

void WatchDriver::finish() {
    wake_.stop();
    writeRecord(true);
}

void WatchDriver::writeRecord(bool flush) {
    const std::string lines = onlooker_.TakeRecord();
    if (!record_)
        return;
    record_->append(lines);
    if (flush)
        record_->flush();
}

NetStatus WatchDriver::netStatus() const {
    NetStatus s;
    s.host = false;
    s.onlooker = true;
    s.lobby = true;
    s.code = options_.code;
    s.how = how_;
    s.state = over_       ? NetStatus::State::Ended
              : watching_ ? NetStatus::State::Watching
                          : NetStatus::State::Joining;
    s.joining = options_.code;
    s.behindMs = onlooker_.agreed() - onlooker_.position();
    return s;
}

} // namespace mofuron::ui
