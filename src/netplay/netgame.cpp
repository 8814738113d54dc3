#include "netplay/netgame.h"

#include "game/wiring.h"
#include "net/codec.h"
#include "netplay/resolver.h"
#include "netplay/udpsocket.h"
#include "realtime/clock.h"
#include "recording/recorder.h"
#include "script/quote.h"

#include <QSocketNotifier>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace mofuron::ui {

namespace {

// A connection being closed waits this long at most for the peer to
// acknowledge what must arrive (a refusal, the end).
constexpr int64_t kSettleMs = 2000;
// Ending, the loop is no longer Qt's: a step of the driver's own this often.
constexpr int kFinishStepMs = 2;

net::LinkSecret NewSecret() {
    std::random_device device;
    net::LinkSecret secret{};
    for (uint8_t& b : secret)
        b = static_cast<uint8_t>(device());
    return secret;
}

} // namespace

NetworkDriver::NetworkDriver(const NetOptions& options, QString& error, MsClock clock)
    : options_(options), clock_(OrSteady(clock)), frame_(form_, GameHandlers()), wake_(!clock) {
    net::SessionOptions so;
    so.gameVersion = options.version.toStdString();
    so.recordStates = options.recordStates;
    const bool host = options.mode == NetOptions::Mode::Host;
    session_ = std::make_unique<net::Session>(host ? net::Role::Host : net::Role::Joiner, form_,
                                              frame_, so, clock_());
    link_ = std::make_unique<net::Link>(host ? net::LinkRole::Host : net::LinkRole::Joiner,
                                        NewSecret());
    if (!options.record.empty()) {
        LineFile::OpenError why{};
        std::string message;
        record_ = LineFile::Open(options.record, why, message);
        if (!record_) {
            error = QString::fromStdString(message);
            return;
        }
    }
    std::string why;
    if (!host) {
        // Read at once, so that a mistake is told before anything starts.
        if (!netplay::ParseHostPort(options.address.toStdString(), kDefaultNetPort, why)) {
            error = QStringLiteral("mofuron: --join takes HOST, HOST:PORT, [IPv6]:PORT or an "
                                   "IPv6 address, not '%1': %2")
                        .arg(options.address.left(64), QString::fromStdString(why));
            return;
        }
    }
    socket_ = netplay::UdpSocket::Open(host ? options.bind.toStdString() : std::string(),
                                       host ? options.port : 0, why);
    if (!socket_) {
        error = QStringLiteral("mofuron: ") + QString::fromStdString(why);
        return;
    }
    if (host) {
        std::printf("mofuron: waiting for a player on UDP port %u\n", socket_->port());
        std::fflush(stdout);
    } else {
        // The answer comes on the resolver's thread; the driver takes it on its own.
        resolver_ = std::make_unique<netplay::Resolver>(
            options.address.toStdString(), kDefaultNetPort, [this] {
                QMetaObject::invokeMethod(this, &NetworkDriver::resolved, Qt::QueuedConnection);
            });
    }
    notifier_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(socket_->fd()),
                                                  QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &NetworkDriver::wake);
    connect(&wake_, &WakeTimer::fired, this, &NetworkDriver::wake);
    afterWork();
}

NetworkDriver::~NetworkDriver() = default;

void NetworkDriver::resolved() {
    if (!resolver_)
        return;
    std::optional<netplay::Resolver::Result> r = resolver_->Take();
    if (!r)
        return;
    if (r->endpoints.empty()) {
        notice_ = QString::fromStdString(r->error);
        emit failed(notice_);
        emit changed();
        return;
    }
    link_->Knock(clock_(), r->endpoints);
    afterWork();
}

void NetworkDriver::wake() {
    if (!session_ || finishing_)
        return;
    const int64_t now = clock_();
    net::TakeFromPipe(*link_, *socket_, now);
    const bool heard = takeLinkEvents(now);
    const std::optional<int64_t> due = session_->NextWake(now);
    if (!heard && !(due && *due <= now) && !(closeBy_ && (link_->Settled() || *closeBy_ <= now))) {
        // Only strangers, garbage or the link's own traffic: nothing for the
        // session or the window, unless the link's Poll finds the peer gone.
        link_->Poll(now);
        net::SendToPipe(*link_, *socket_);
        if (!takeLinkEvents(now)) {
            arm(now);
            return;
        }
    }
    session_->Poll(now);
    afterWork();
}

bool NetworkDriver::takeLinkEvents(int64_t now) {
    std::vector<net::LinkEvent> events = link_->TakeEvents();
    using Kind = net::LinkEvent::Kind;
    using Phase = net::Session::Phase;
    for (net::LinkEvent& e : events) {
        switch (e.kind) {
        case Kind::Connected:
            if (finishing_) {
                link_->Close();
            } else if (session_->phase() != Phase::Local) {
                // A session is played once; afterwards the game here is a local one.
                const std::vector<uint8_t> no = net::Encode(
                    net::Refuse{net::RefuseReason::Busy,
                                "the game there has already been played; ask for a new one"});
                link_->Send(now, no, net::Delivery::Reliable);
                closeWhenSettled(now);
                notice_ = QStringLiteral("turned away %1").arg(peerAddress());
            } else {
                closeBy_.reset();
                session_->Connected(now);
                notice_.clear();
            }
            break;
        case Kind::Packet:
            session_->Receive(now, e.bytes);
            break;
        case Kind::Disconnected:
            closeBy_.reset();
            if (session_->phase() == Phase::Running || session_->phase() == Phase::Ending) {
                // A limit broken is named, not taken for a connection lost.
                const bool named = e.byPeer ? e.reason != net::LinkReason::Closed
                                            : e.reason != net::LinkReason::Lost;
                if (named)
                    dropped_ =
                        QString::fromStdString((e.byPeer ? "the other side dropped the connection: "
                                                         : "dropped the other side: ") +
                                               net::LinkReasonText(e.reason));
                session_->Disconnected(now);
            } else if (session_->phase() == Phase::Local && !finishing_ &&
                       options_.mode == NetOptions::Mode::Join) {
                session_->Disconnected(now); // a hello sent waits for no answer now
                // The handshake failed: the host is busy, another version, or silent.
                const std::string text = net::LinkReasonText(e.reason);
                if (e.reason == net::LinkReason::NoAnswer) {
                    notice_ = QStringLiteral("the host cannot be reached");
                    emit failed(notice_);
                } else {
                    notice_ = QStringLiteral("refused: %1").arg(QString::fromStdString(text));
                    emit refused(notice_);
                }
            } else if (session_->phase() == Phase::Local && e.reason != net::LinkReason::Closed) {
                notice_ = QStringLiteral("dropped %1: %2")
                              .arg(QString::fromStdString(e.peer.ToString()),
                                   QString::fromStdString(net::LinkReasonText(e.reason)));
            }
            break;
        case Kind::TurnedAway:
            notice_ = QStringLiteral("a third player (%1) was turned away")
                          .arg(QString::fromStdString(e.peer.ToString()));
            break;
        }
    }
    return !events.empty();
}

void NetworkDriver::closeWhenSettled(int64_t now) {
    if (!closeBy_)
        closeBy_ = now + kSettleMs;
}

void NetworkDriver::sendToLink(int64_t now) {
    for (const net::Packet& p : session_->TakeOutgoing())
        (void)link_->Send(now, p.bytes,
                          p.reliable ? net::Delivery::Reliable
                          : p.rider  ? net::Delivery::Rider
                                     : net::Delivery::Unreliable);
}

void NetworkDriver::arm(int64_t now) {
    std::optional<int64_t> at = session_->NextWake(now);
    const auto atLatest = [&at](int64_t t) { at = at ? std::min(*at, t) : t; };
    if (const auto l = link_->NextWake(now))
        atLatest(*l);
    if (closeBy_)
        atLatest(link_->Settled() ? now : *closeBy_);
    if (at)
        wake_.arm(*at, now);
    else
        wake_.stop();
}

void NetworkDriver::afterWork() {
    if (!socket_)
        return;
    // Twice at most: a link event that the link's Poll raised (a time-out)
    // gets the session's answer at once.
    for (int round = 0; round < 2; ++round) {
        const int64_t now = clock_();
        sendToLink(now);
        if (record_)
            record_->append(session_->TakeRecord());
        else
            (void)session_->TakeRecord();
        for (const net::Session::Notice& n : session_->TakeNotices()) {
            using Kind = net::Session::Notice::Kind;
            switch (n.kind) {
            case Kind::Started:
                notice_.clear();
                emit started();
                break;
            case Kind::WeRefused:
                notice_ =
                    QStringLiteral("refused a player: %1").arg(QString::fromStdString(n.text));
                closeWhenSettled(now);
                break;
            case Kind::PeerRefused:
                notice_ = QStringLiteral("refused: %1").arg(QString::fromStdString(n.text));
                link_->Close();
                emit refused(notice_);
                break;
            case Kind::Ended:
                notice_ = dropped_.isEmpty() ? QString::fromStdString(n.text) : dropped_;
                closeWhenSettled(now);
                if (record_)
                    record_->flush();
                emit ended(notice_);
                break;
            }
        }
        if (closeBy_ && (link_->Settled() || now >= *closeBy_)) {
            closeBy_.reset();
            link_->Close();
        }
        link_->Poll(now);
        net::SendToPipe(*link_, *socket_);
        if (!takeLinkEvents(now))
            break;
        session_->Poll(now);
    }
    arm(clock_());
    emit changed();
}

uint16_t NetworkDriver::port() const {
    return socket_ ? socket_->port() : 0;
}

QString NetworkDriver::peerAddress() const {
    return QString::fromStdString(link_->peer().ToString());
}

QString NetworkDriver::status() const {
    using Phase = net::Session::Phase;
    switch (session_->phase()) {
    case Phase::Local:
        if (!notice_.isEmpty())
            return notice_;
        if (options_.mode == NetOptions::Mode::Host)
            return QStringLiteral("waiting for a player on UDP port %1").arg(port());
        return QStringLiteral("joining %1…").arg(options_.address);
    case Phase::Running:
    case Phase::Ending: {
        QString s = QStringLiteral("against %1").arg(peerAddress());
        if (session_->roundTrip() >= 0)
            s += QStringLiteral(", %1 ms").arg(session_->roundTrip());
        if (session_->waiting())
            s += QStringLiteral(" — waiting for the other side");
        return s;
    }
    case Phase::Over:
        return dropped_.isEmpty() ? QString::fromStdString(session_->endText()) : dropped_;
    }
    return {};
}

void NetworkDriver::keyDown(int code) {
    session_->KeyDown(clock_(), code);
    afterWork();
}

void NetworkDriver::keyUp(int code) {
    session_->KeyUp(clock_(), code);
    afterWork();
}

bool NetworkDriver::click(ItemId id, std::optional<uint16_t> seen) {
    const net::Session::ClickResult result = session_->Click(clock_(), id, seen);
    if (result == net::Session::ClickResult::Quits) {
        leaveAndQuit();
        return false;
    }
    afterWork();
    return result == net::Session::ClickResult::Ran;
}

void NetworkDriver::leaveAndQuit() {
    // The window goes at once; finish() settles the end with the other side.
    emit quitRequested();
}

bool NetworkDriver::networkSession() const {
    using Phase = net::Session::Phase;
    return session_ && (session_->phase() == Phase::Running || session_->phase() == Phase::Ending);
}

void NetworkDriver::finish() {
    if (!socket_)
        return;
    wake_.stop();
    notifier_.reset();
    finishing_ = true;
    const int64_t start = clock_();
    session_->Leave(start);
    // Bounded by the session's own end wait, then by kSettleMs for the peer's
    // acknowledgements, and by the wall time of the steps taken (a test's
    // clock need not move while this runs).
    constexpr int kSteps = 5000 / kFinishStepMs, kSettleSteps = kSettleMs / kFinishStepMs;
    const auto step = [this] {
        const int64_t now = clock_();
        net::TakeFromPipe(*link_, *socket_, now);
        takeLinkEvents(now);
        session_->Poll(now);
        sendToLink(now);
        link_->Poll(now);
        net::SendToPipe(*link_, *socket_);
        std::this_thread::sleep_for(std::chrono::milliseconds(kFinishStepMs));
    };
    for (int i = 0;
         session_->phase() == net::Session::Phase::Ending && clock_() - start < 5000 && i < kSteps;
         ++i)
        step();
    sendToLink(clock_());
    if (record_) {
        record_->append(session_->TakeRecord());
        record_->flush();
    }
    const int64_t settling = clock_();
    for (int i = 0; link_->state() == net::Link::State::Connected && !link_->Settled() &&
                    clock_() - settling < kSettleMs && i < kSettleSteps;
         ++i)
        step();
    link_->Close();
    net::SendToPipe(*link_, *socket_);
}

} // namespace mofuron::ui
