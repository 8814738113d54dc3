#include "netplay/netgame.h"

#include "game/wiring.h"
#include "input/bridge.h"
#include "realtime/clock.h"
#include "recording/recorder.h"
#include "script/quote.h"
#include "view/menus.h"
#include "view/window.h"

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

// ---- The record ----

// ---- The game ----

NetworkGame::NetworkGame(const NetOptions& options, QString& error)
    : options_(options), frame_(form_, GameHandlers()) {
    if (!NetworkReady()) {
        error = QStringLiteral("mofuron: the network cannot be used");
        return;
    }
    net::SessionOptions so;
    so.gameVersion = options.version.toStdString();
    so.recordStates = options.recordStates;
    const bool host = options.mode == NetOptions::Mode::Host;
    session_ = std::make_unique<net::Session>(host ? net::Role::Host : net::Role::Joiner, form_,
                                              frame_, so, SteadyMs());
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
            session_->Connected(SteadyMs());
            notice_.clear();
        }
        afterWork();
    });
    connect(t, &NetTransport::received, this, [this](const QByteArray& bytes) {
        session_->Receive(SteadyMs(), {reinterpret_cast<const uint8_t*>(bytes.constData()),
                                       static_cast<size_t>(bytes.size())});
        afterWork();
    });
    connect(t, &NetTransport::disconnected, this, [this] {
        session_->Disconnected(SteadyMs());
        afterWork();
    });
    connect(t, &NetTransport::failed, this, [this](const QString& why) {
        notice_ = why;
        updateTitle();
    });
    connect(t, &NetTransport::refusedExtra, this, [this](const QString& address) {
        notice_ = QStringLiteral("a third player (%1) was turned away").arg(address);
        updateTitle();
    });

    window_ = std::make_unique<GameWindow>(form_, [this](ItemId id) { return click(id); });
    input_ = new InputBridge(
        window_.get(),
        [this](bool down, int code, int) {
            if (down)
                keyDown(code);
            else
                keyUp(code);
        },
        form_, [this](ItemId id) { return click(id); });
    connect(window_->menus(), &MenuBinder::menuOpening, this, [this] { releaseKeys(); });

    connect(&wake_, &WakeTimer::fired, this, &NetworkGame::poll);
    heartbeat_.setInterval(50);
    connect(&heartbeat_, &QTimer::timeout, this, [this] {
        transport_->service();
        poll();
    });
    heartbeat_.start();
    afterWork();
}

NetworkGame::~NetworkGame() = default;

void NetworkGame::poll() {
    session_->Poll(SteadyMs());
    afterWork();
}

void NetworkGame::afterWork() {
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
    if (window_) {
        window_->refresh();
        const int64_t mono = SteadyMs();
        if (const auto at = session_->NextWake(mono))
            wake_.arm(*at, mono);
        else
            wake_.stop();
        updateTitle();
    }
}

QString NetworkGame::status() const {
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

void NetworkGame::updateTitle() {
    const QString title = QStringLiteral("モフロン！ — ") + status();
    if (window_->windowTitle() != title)
        window_->setWindowTitle(title);
}

void NetworkGame::keyDown(int code) {
    session_->KeyDown(SteadyMs(), code);
    afterWork();
}

void NetworkGame::keyUp(int code) {
    session_->KeyUp(SteadyMs(), code);
    afterWork();
}

bool NetworkGame::click(ItemId id) {
    const net::Session::ClickResult result = session_->Click(SteadyMs(), id);
    if (result == net::Session::ClickResult::Quits) {
        leaveAndQuit();
        return false;
    }
    afterWork();
    return result == net::Session::ClickResult::Ran;
}

void NetworkGame::leaveAndQuit() {
    // The window goes at once; finish() settles the end with the other side.
    quitting_ = true;
    window_->close();
}

KeyFeed& NetworkGame::keyFeed() {
    return input_->keyFeed();
}

bool NetworkGame::keysReachGame() const {
    return input_ && input_->keysReachGame();
}

bool NetworkGame::networkSession() const {
    using Phase = net::Session::Phase;
    return session_ && (session_->phase() == Phase::Running || session_->phase() == Phase::Ending);
}

void NetworkGame::releaseKeys() {
    if (input_)
        input_->releaseAllKeys();
}

void NetworkGame::finish() {
    wake_.stop();
    heartbeat_.stop();
    const int64_t start = SteadyMs();
    session_->Leave(start);
    // Bounded: the session itself gives up after its end wait.
    while (session_->phase() == net::Session::Phase::Ending && SteadyMs() - start < 5000) {
        transport_->service();
        session_->Poll(SteadyMs());
        for (const net::Packet& p : session_->TakeOutgoing())
            transport_->send(p.bytes, p.reliable);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
