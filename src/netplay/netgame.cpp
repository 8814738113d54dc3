#include "netplay/netgame.h"

#include "game/wiring.h"
#include "realtime/clock.h"
#include "recording/recorder.h"
#include "script/quote.h"
#include "setup/setup.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <chrono>
#include <cstdio>
#include <thread>

namespace mofuron::ui {

namespace {

// A host asked about a joiner answers within this, or it is a no: the joiner
// gives up on a silent host after the session's silence.
constexpr int kAskMs = 8000;
// Messages held from a knocking player while the host is asked, at most.
constexpr size_t kMaxHeld = 64;

QString EndWords(net::Session::EndReason reason, const std::string& text) {
    using R = net::Session::EndReason;
    switch (reason) {
    case R::Left:
        return QStringLiteral("あなたが抜けました");
    case R::OtherLeft:
        return QStringLiteral("相手が抜けました");
    case R::Lost:
        return QStringLiteral("相手との接続が切れました");
    case R::Desync:
        return QStringLiteral("二つのゲームが食い違いました");
    case R::BadMessage:
        return QStringLiteral("相手から正しくないデータが届きました");
    case R::None:
        break;
    }
    return QString::fromStdString(text);
}

// This machine's addresses a friend could reach: IPv4 first, without loopback
// and link-local ones (unless there is nothing else).
QStringList AddressesHere(const QString& bind) {
    if (!bind.isEmpty())
        return {bind};
    QStringList v4, v6;
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (a.isLoopback() || a.isLinkLocal() || a.isMulticast())
            continue;
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            v4 << a.toString();
        else if (a.protocol() == QAbstractSocket::IPv6Protocol)
            v6 << QHostAddress(a.toIPv6Address()).toString();
    }
    QStringList all = v4 + v6;
    if (all.isEmpty())
        all << QStringLiteral("127.0.0.1");
    return all;
}

int SecondsUntil(int64_t ms) {
    return static_cast<int>(std::max<int64_t>(0, (ms + 999) / 1000));
}

} // namespace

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
    sessionOptions_ = so;
    joinDeadline_ = clock_() + so.silenceMs;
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
        addresses_ = AddressesHere(options.bind);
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
    connect(t, &NetTransport::connectedTo, this,
            [this, t](const QString& address) { peerArrived(t, address); });
    connect(t, &NetTransport::received, this, [this](const QByteArray& bytes) {
        if (holdWhileAsking(bytes))
            return;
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
        if (options_.mode == NetOptions::Mode::Join)
            failJoin(QStringLiteral("相手に届きません"));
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
    askTimeout_.setSingleShot(true);
    askTimeout_.setInterval(kAskMs);
    connect(&askTimeout_, &QTimer::timeout, this, [this] { answerJoin(false); });
    afterWork();
}

void NetworkDriver::peerArrived(NetTransport* t, const QString& address) {
    using Phase = net::Session::Phase;
    const Phase phase = session_->phase();
    if (options_.mode == NetOptions::Mode::Join) {
        if (!joinFailed_) {
            session_->Connected(clock_());
            joinDeadline_ = clock_() + sessionOptions_.silenceMs;
        }
        afterWork();
        return;
    }
    if (phase == Phase::Running || phase == Phase::Ending || asking_) {
        t->refuse(QStringLiteral("the host is playing with someone else"));
        notice_ = QStringLiteral("turned away %1").arg(address);
    } else if (InMatch(form_)) {
        // A match is played here: it is replaced only on the host's word.
        asking_ = true;
        held_.clear();
        askTimeout_.start();
        emit joinAsked(address);
    } else {
        if (phase == Phase::Over)
            newSession();
        session_->Connected(clock_());
        notice_.clear();
    }
    afterWork();
}

bool NetworkDriver::holdWhileAsking(const QByteArray& bytes) {
    if (!asking_)
        return false;
    if (held_.empty())
        heldSince_ = clock_();
    if (held_.size() < kMaxHeld)
        held_.push_back(bytes);
    return true;
}

void NetworkDriver::answerJoin(bool accept) {
    if (!asking_)
        return;
    asking_ = false;
    askTimeout_.stop();
    std::vector<QByteArray> held = std::exchange(held_, {});
    if (!accept) {
        transport_->refuse(QStringLiteral("the host is playing a match and said no"));
        notice_ = QStringLiteral("refused a player: the match here goes on");
        afterWork();
        return;
    }
    if (session_->phase() == net::Session::Phase::Over)
        newSession();
    stopped_ = false;
    session_->Connected(clock_());
    // The joiner measures its first round trip from its hello's stamp: the
    // time the hello waited for the host's word is not part of the trip.
    const int64_t waited = clock_() - heldSince_;
    for (const QByteArray& bytes : held) {
        const std::span<const uint8_t> in(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                          static_cast<size_t>(bytes.size()));
        net::Message m = net::Decode(in);
        if (auto* hello = std::get_if<net::Hello>(&m)) {
            hello->stamp += static_cast<uint32_t>(waited);
            const std::vector<uint8_t> again = net::Encode(m);
            session_->Receive(clock_(), again);
        } else {
            session_->Receive(clock_(), in);
        }
    }
    afterWork();
}

void NetworkDriver::newSession() {
    session_ =
        std::make_unique<net::Session>(net::Role::Host, form_, frame_, sessionOptions_, clock_());
    stopped_ = false;
    // Each session is a record of its own: the next ones go beside the first.
    if (record_ && !options_.record.empty()) {
        record_->flush();
        LineFile::OpenError why{};
        std::string message;
        const std::string path = options_.record + "." + std::to_string(sessions_ + 1);
        record_ = LineFile::Open(path, why, message);
        if (record_)
            std::printf("mofuron: recording the next session to %s\n", path.c_str());
        else
            std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stdout);
    }
}

void NetworkDriver::failJoin(const QString& why) {
    if (joinFailed_ || session_->phase() != net::Session::Phase::Local)
        return;
    joinFailed_ = true;
    how_ = QStringLiteral("参加できませんでした: %1").arg(why);
    transport_->disconnect();
    emit joinFailed(why);
}

void NetworkDriver::backToTitle() {
    if (!stopped_)
        return;
    stopped_ = false;
    // The quit item of a match runs the load event; no tick runs before it.
    frame_.Click(frame_.Now(), ItemId::閉じる);
    afterWork();
}

NetStatus NetworkDriver::netStatus() const {
    using Phase = net::Session::Phase;
    NetStatus s;
    const int64_t mono = clock_();
    s.host = options_.mode == NetOptions::Mode::Host;
    s.addresses = addresses_;
    s.port = s.host ? transport_->port() : 0;
    s.joining = options_.address;
    s.opponent = transport_->peerAddress();
    s.roundTrip = session_->roundTrip();
    s.how = how_;
    switch (session_->phase()) {
    case Phase::Local:
        if (joinFailed_) {
            s.state = NetStatus::State::Ended;
            s.joinFailed = true;
        } else if (!s.host) {
            s.state = NetStatus::State::Joining;
            s.secondsLeft = SecondsUntil(joinDeadline_ - mono);
        } else if (sessions_ > 0 && !how_.isEmpty()) {
            s.state = NetStatus::State::Ended;
            s.waitingAgain = true;
        } else {
            s.state = NetStatus::State::Waiting;
        }
        break;
    case Phase::Running:
    case Phase::Ending: {
        // The other side's promise has stood still: it is lost at the silence.
        if (session_->notAnswering()) {
            s.state = NetStatus::State::NotAnswering;
            s.secondsLeft = SecondsUntil(session_->lastHeard() + sessionOptions_.silenceMs - mono);
        } else {
            s.state = NetStatus::State::Connected;
        }
        break;
    }
    case Phase::Over:
        s.state = NetStatus::State::Ended;
        s.waitingAgain = s.host;
        break;
    }
    return s;
}

NetworkDriver::~NetworkDriver() = default;

void NetworkDriver::poll() {
    // A stopped match stands still: no tick runs.
    if (!stopped_)
        session_->Poll(clock_());
    if (options_.mode == NetOptions::Mode::Join &&
        session_->phase() == net::Session::Phase::Local && clock_() > joinDeadline_)
        failJoin(QStringLiteral("相手の応答がありません"));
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
            ++sessions_;
            stopped_ = false;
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
            failJoin(QStringLiteral("断られました (%1)").arg(QString::fromStdString(n.text)));
            break;
        case Kind::Ended:
            notice_ = QString::fromStdString(n.text);
            transport_->disconnect();
            if (record_)
                record_->flush();
            how_ = EndWords(session_->reason(), n.text);
            emit ended(notice_);
            // A match the end cut short stands where it is until the player
            // goes back to the title.
            if (InMatch(form_)) {
                stopped_ = true;
                emit matchStopped(how_);
            }
            break;
        }
    }
    const int64_t mono = clock_();
    if (stopped_)
        wake_.stop();
    else if (const auto at = session_->NextWake(mono))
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
    if (stopped_)
        return;
    session_->KeyDown(clock_(), code);
    afterWork();
}

void NetworkDriver::keyUp(int code) {
    if (stopped_)
        return;
    session_->KeyUp(clock_(), code);
    afterWork();
}

bool NetworkDriver::click(ItemId id, std::optional<uint16_t> seen) {
    if (stopped_) {
        // Only the way back to the title: the quit item of the stopped match.
        if (id != ItemId::閉じる)
            return false;
        backToTitle();
        return true;
    }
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
