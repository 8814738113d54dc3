#include "netplay/lobbylink.h"

#include "lobby/client.h"
#include "lobby/protocol.h"
#include "netplay/resolver.h"
#include "netplay/tcpstream.h"

#include <QSocketNotifier>

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <thread>
#include <vector>

namespace mofuron::ui {

LobbyLink::LobbyLink(const QString& address, lobby::Role role, const std::string& code,
                     const std::string& version, MsClock clock, std::function<void()> activity)
    : address_(address), clock_(OrSteady(std::move(clock))), activity_(std::move(activity)),
      client_(std::make_unique<lobby::Client>(role, code, version)) {
    wake_.setSingleShot(true);
    connect(&wake_, &QTimer::timeout, this, &LobbyLink::wake);
    // The answer comes on the resolver's thread; the link takes it on its own.
    resolver_ =
        std::make_unique<netplay::Resolver>(address.toStdString(), lobby::kDefaultPort, [this] {
            QMetaObject::invokeMethod(this, &LobbyLink::resolved, Qt::QueuedConnection);
        });
}

LobbyLink::~LobbyLink() = default;

void LobbyLink::resolved() {
    if (!resolver_)
        return;
    std::optional<netplay::Resolver::Result> r = resolver_->Take();
    if (!r)
        return;
    if (r->endpoints.empty()) {
        error_ = QStringLiteral("ロビー %1 が見つかりません (%2)")
                     .arg(address_.left(64), QString::fromStdString(r->error));
        client_->Closed(clock_());
        if (activity_)
            activity_();
        return;
    }
    stream_ = std::make_unique<netplay::TcpStream>(std::move(r->endpoints), clock_());
    wake();
}

bool LobbyLink::behind() const {
    return stream_ && !closed_ && stream_->MoreWaiting();
}

void LobbyLink::flush() {
    if (!stream_ || closed_)
        return;
    const std::vector<uint8_t> out = client_->TakeOutgoing();
    if (!out.empty() && !stream_->Write(out)) {
        // Over the stream's bound: the lobby does not read what we send.
        error_ = QStringLiteral("ロビーが応答しません");
        closed_ = true;
        client_->Closed(clock_());
    }
    watch();
}

void LobbyLink::wake() {
    if (!stream_ || closed_)
        return;
    const int64_t now = clock_();
    using State = netplay::TcpStream::State;
    std::vector<uint8_t> in;
    stream_->Poll(now, in);
    if (stream_->state() == State::Open) {
        opened_ = true;
        if (client_->NextDue() <= now)
            client_->Tick(now);
        // What the client has to say goes at once, if the socket takes it
        // (and whatever that poll reads is read with the rest).
        const std::vector<uint8_t> out = client_->TakeOutgoing();
        if (!out.empty() && stream_->Write(out))
            stream_->Poll(now, in);
    }
    // The lobby's last words (an error) come before its closing.
    if (!in.empty())
        client_->Receive(in, now);
    if (stream_->state() == State::Failed || stream_->state() == State::Closed) {
        // A stream that broke after it was open is the client's to tell.
        if (stream_->state() == State::Failed && !opened_)
            error_ = QStringLiteral("ロビー %1 につながりません (%2)")
                         .arg(address_.left(64), QString::fromStdString(stream_->error()));
        closed_ = true;
        client_->Closed(now);
    }
    watch();
    if (activity_)
        activity_();
}

void LobbyLink::watch() {
    if (!stream_ || closed_ || stream_->fd() < 0) {
        reading_.reset();
        writing_.reset();
        wake_.stop();
        return;
    }
    if (stream_->fd() != watchedFd_) {
        watchedFd_ = stream_->fd();
        reading_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(watchedFd_),
                                                     QSocketNotifier::Read);
        connect(reading_.get(), &QSocketNotifier::activated, this, &LobbyLink::wake);
        writing_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(watchedFd_),
                                                     QSocketNotifier::Write);
        connect(writing_.get(), &QSocketNotifier::activated, this, &LobbyLink::wake);
    }
    writing_->setEnabled(stream_->wantWrite());
    const int64_t now = clock_();
    int64_t due = stream_->NextDue().value_or(INT64_MAX);
    if (stream_->state() == netplay::TcpStream::State::Open)
        due = std::min(due, client_->NextDue());
    // Reading stopped at its bound: the rest at once, and behind() turns false
    // even when exactly the bound had come.
    if (stream_->MoreWaiting())
        due = now;
    if (due == INT64_MAX)
        wake_.stop();
    else
        wake_.start(static_cast<int>(std::clamp<int64_t>(due - now, 0, 60'000)));
}

void LobbyLink::drain(int64_t ms) {
    if (!stream_ || closed_)
        return;
    flush();
    const int64_t start = clock_();
    std::vector<uint8_t> in;
    // Bounded by the steps as well (a test's clock need not move).
    for (int i = 0; i < ms && !stream_->Flushed() && clock_() - start < ms &&
                    stream_->state() == netplay::TcpStream::State::Open;
         ++i) {
        stream_->Poll(clock_(), in);
        pollfd p{stream_->fd(), POLLOUT, 0};
        (void)::poll(&p, 1, 1);
    }
}

} // namespace mofuron::ui
