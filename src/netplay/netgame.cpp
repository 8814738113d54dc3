#include "netplay/netgame.h"

#include "game/wiring.h"
#include "realtime/clock.h"
#include "recording/recorder.h"
#include "script/quote.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace mofuron::ui {

bool SplitHostPort(const QString& text, QString& host, uint16_t& port) {
    host = text;
    port = kDefaultNetPort;
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return !host.isEmpty();
    host = text.left(colon);
    bool ok = false;
    const uint value = text.mid(colon + 1).toUInt(&ok);
    if (!ok || value == 0 || value > 65535 || host.isEmpty())
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

NetworkDriver::NetworkDriver(const NetOptions& options, QString& error, MsClock clock)
    : options_(options), clock_(OrSteady(clock)), frame_(form_, GameHandlers()), wake_(!clock) {
    if (!NetworkReady()) {
        error = QStringLiteral("mofuron: the network cannot be used");
        return;
    }
    net::SessionOptions so;
    so.gameVersion = options.version.toStdString();
    so.recordStates = options.recordStates;
    const bool host = options.mode == NetOptions::Mode::Host;
    session_ = std::make_unique<net::Session>(host ? net::Role::Host : net::Role::Joiner, form_,
                                              frame_, so, clock_());
    if (!options.record.empty()) {
        LineFile::OpenError why{};
        std::string message;
        record_ = LineFile::Open(options.record, why, message);
        if (!record_) {
            error = QString::fromStdString(message);
            return;
        }
    }
    if (host) {
        transport_ = NetTransport::Listen(options.bind, options.port, error);
        if (!transport_)
            return;
        std::printf("mofuron: waiting for a player on UDP port %u\n", transport_->port());
        std::fflush(stdout);
    } else {
        QString name;
        uint16_t port = 0;
        if (!SplitHostPort(options.address, name, port)) {
            error = QStringLiteral("mofuron: --join takes HOST or HOST:PORT, not '%1'")
                        .arg(options.address);
            return;
        }
        transport_ = NetTransport::Connect(name, port);
    }
    NetTransport* t = transport_.get();
    connect(t, &NetTransport::connectedTo, this, [this, t](const QString& address) {
        // A session is played once; afterwards the game here is a local one.
        if (session_->phase() != net::Session::Phase::Local) {
            t->refuse(QStringLiteral("the game there has already been played; ask for a new one"));
            notice_ = QStringLiteral("turned away %1").arg(address);
        } else {
            session_->Connected(clock_());
            notice_.clear();
        }
        afterWork();
    });
    connect(t, &NetTransport::received, this, [this](const QByteArray& bytes) {
        session_->Receive(clock_(), {reinterpret_cast<const uint8_t*>(bytes.constData()),
                                     static_cast<size_t>(bytes.size())});
        afterWork();
    });
    connect(t, &NetTransport::disconnected, this, [this] {
        session_->Disconnected(clock_());
        afterWork();
    });
    connect(t, &NetTransport::failed, this, [this](const QString& why) {
        notice_ = why;
        emit changed();
    });
    connect(t, &NetTransport::refusedExtra, this, [this](const QString& address) {
        notice_ = QStringLiteral("a third player (%1) was turned away").arg(address);
        emit changed();
    });

    connect(&wake_, &WakeTimer::fired, this, &NetworkDriver::poll);
    heartbeat_.setInterval(50);
    connect(&heartbeat_, &QTimer::timeout, this, [this] {
        transport_->service();
        poll();
    });
    heartbeat_.start();
    afterWork();
}

NetworkDriver::~NetworkDriver() = default;

void NetworkDriver::poll() {
    session_->Poll(clock_());
    afterWork();
}

void NetworkDriver::afterWork() {
    if (!session_)
        return;
    for (const net::Packet& p : session_->TakeOutgoing())
        transport_->send(p.bytes, p.reliable);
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
            notice_ = QStringLiteral("refused a player: %1").arg(QString::fromStdString(n.text));
            transport_->disconnect();
            break;
        case Kind::PeerRefused:
            notice_ = QStringLiteral("refused: %1").arg(QString::fromStdString(n.text));
            transport_->disconnect();
            emit refused(notice_);
            break;
        case Kind::Ended:
            notice_ = QString::fromStdString(n.text);
            transport_->disconnect();
            if (record_)
                record_->flush();
            emit ended(notice_);
            break;
        }
    }
    const int64_t mono = clock_();
    if (const auto at = session_->NextWake(mono))
        wake_.arm(*at, mono);
    else
        wake_.stop();
    emit changed();
}

QString NetworkDriver::status() const {
    using Phase = net::Session::Phase;
    switch (session_->phase()) {
    case Phase::Local:
        if (!notice_.isEmpty())
            return notice_;
        if (options_.mode == NetOptions::Mode::Host)
            return QStringLiteral("waiting for a player on UDP port %1").arg(transport_->port());
        return QStringLiteral("joining %1…").arg(options_.address);
    case Phase::Running:
    case Phase::Ending: {
        QString s = QStringLiteral("against %1").arg(transport_->peerAddress());
        if (session_->roundTrip() >= 0)
            s += QStringLiteral(", %1 ms").arg(session_->roundTrip());
        if (session_->waiting())
            s += QStringLiteral(" — waiting for the other side");
        return s;
    }
    case Phase::Over:
        return QString::fromStdString(session_->endText());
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
    wake_.stop();
    heartbeat_.stop();
    const int64_t start = clock_();
    session_->Leave(start);
    // Bounded by the session's own end wait, and by the wall time of the steps
    // taken (a test's clock need not move while this runs).
    constexpr int kStepMs = 2, kSteps = 5000 / kStepMs;
    for (int step = 0; session_->phase() == net::Session::Phase::Ending &&
                       clock_() - start < 5000 && step < kSteps;
         ++step) {
        transport_->service();
        session_->Poll(clock_());
        for (const net::Packet& p : session_->TakeOutgoing())
            transport_->send(p.bytes, p.reliable);
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
    }
    for (const net::Packet& p : session_->TakeOutgoing())
        transport_->send(p.bytes, p.reliable);
    if (record_) {
        record_->append(session_->TakeRecord());
        record_->flush();
    }
    transport_->disconnect();
    transport_->drain(500);
}

} // namespace mofuron::ui
