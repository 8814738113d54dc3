#include "netplay/netgame.h"

#include "game/wiring.h"
#include "ice/ice.h"
#include "lobby/client.h"
#include "net/codec.h"
#include "netplay/lobbylink.h"
#include "netplay/resolver.h"
#include "netplay/udpsocket.h"
#include "realtime/clock.h"
#include "recording/recorder.h"
#include "script/quote.h"
#include "setup/setup.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <utility>

namespace mofuron::ui {

namespace {

// A connection being closed waits this long at most for the peer to
// acknowledge what must arrive (a refusal, the end).
constexpr int64_t kSettleMs = 2000;
// Ending, the loop is no longer Qt's: a step of the driver's own this often.
constexpr int kFinishStepMs = 2;

// A host asked about a joiner answers within this, or it is a no.
constexpr int kAskMs = 8000;
// Packets held from a knocking player while the host is asked, at most.
constexpr size_t kMaxHeld = 64;
// Through a lobby, the agreed point is uploaded this often at most.
constexpr int64_t kAgreedEveryMs = 250;
// Leaving, the last uploads have this long to reach the lobby.
constexpr int64_t kLobbyDrainMs = 500;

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
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (const ifaddrs* a = list; a; a = a->ifa_next) {
            if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP))
                continue;
            char text[INET6_ADDRSTRLEN] = {};
            if (a->ifa_addr->sa_family == AF_INET) {
                const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
                if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
                    v4 << QString::fromLatin1(text);
            } else if (a->ifa_addr->sa_family == AF_INET6) {
                const auto* in = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
                if (IN6_IS_ADDR_LINKLOCAL(&in->sin6_addr) || IN6_IS_ADDR_MULTICAST(&in->sin6_addr))
                    continue;
                if (inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text))
                    v6 << QString::fromLatin1(text);
            }
        }
        freeifaddrs(list);
    }
    QStringList all = v4 + v6;
    all.removeDuplicates();
    if (all.isEmpty())
        all << QStringLiteral("127.0.0.1");
    return all;
}

int SecondsUntil(int64_t ms) {
    return static_cast<int>(std::max<int64_t>(0, (ms + 999) / 1000));
}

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
    sessionOptions_ = so;
    joinDeadline_ = clock_() + net::kGiveUpMs;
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
    if (!options.lobby.isEmpty()) {
        // Through a lobby: no socket of our own; the ICE pipe comes with the peer.
        lobby_ = std::make_unique<LobbyLink>(
            options.lobby, host ? lobby::Role::Host : lobby::Role::Join,
            host ? std::string() : options.code.toStdString(), options.version.toStdString(),
            clock_, [this] { lobbyActivity(); });
    } else if (!openSocket(error)) {
        return;
    }
    connect(&wake_, &WakeTimer::fired, this, &NetworkDriver::wake);
    askTimeout_.setSingleShot(true);
    askTimeout_.setInterval(kAskMs);
    connect(&askTimeout_, &QTimer::timeout, this, [this] { answerJoin(false); });
    ready_ = true;
    afterWork();
}

bool NetworkDriver::openSocket(QString& error) {
    const bool host = options_.mode == NetOptions::Mode::Host;
    std::string why;
    if (!host) {
        // Read at once, so that a mistake is told before anything starts.
        if (!netplay::ParseHostPort(options_.address.toStdString(), kDefaultNetPort, why)) {
            error = QStringLiteral("mofuron: --join takes HOST, HOST:PORT, [IPv6]:PORT or an "
                                   "IPv6 address, not '%1': %2")
                        .arg(options_.address.left(64), QString::fromStdString(why));
            return false;
        }
    }
    socket_ = netplay::UdpSocket::Open(host ? options_.bind.toStdString() : std::string(),
                                       host ? options_.port : 0, why);
    if (!socket_) {
        error = QStringLiteral("mofuron: ") + QString::fromStdString(why);
        return false;
    }
    pipe_ = socket_.get();
    if (host) {
        addresses_ = AddressesHere(options_.bind);
        std::printf("mofuron: waiting for a player on UDP port %u\n", socket_->port());
        std::fflush(stdout);
    } else {
        // The answer comes on the resolver's thread; the driver takes it on its own.
        resolver_ = std::make_unique<netplay::Resolver>(
            options_.address.toStdString(), kDefaultNetPort, [this] {
                QMetaObject::invokeMethod(this, &NetworkDriver::resolved, Qt::QueuedConnection);
            });
    }
    watchPipe(socket_->fd());
    return true;
}

void NetworkDriver::watchPipe(int fd) {
    notifier_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(fd), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &NetworkDriver::wake);
}

void NetworkDriver::lobbyActivity() {
    if (!lobby_ || finishing_)
        return;
    using Kind = lobby::ClientEvent::Kind;
    lobby::Client& client = lobby_->client();
    while (std::optional<lobby::ClientEvent> e = client.Next()) {
        switch (e->kind) {
        case Kind::Code:
            if (code_.isEmpty()) {
                code_ = QString::fromStdString(e->text);
                std::printf("invite code: %s\n", e->text.c_str());
                std::fflush(stdout);
            }
            break;
        case Kind::Peer:
            if (!ice_)
                openPipe(e->servers);
            break;
        case Kind::PeerCredentials:
            if (ice_)
                ice_->SetRemoteCredentials(e->text, e->text2);
            break;
        case Kind::PeerCandidate:
            if (ice_)
                (void)ice_->AddRemoteCandidate(e->text);
            break;
        case Kind::PeerCandidatesDone:
            if (ice_)
                ice_->RemoteCandidatesDone();
            break;
        case Kind::PeerLeft:
            // Before a session, the other player is gone; in one, the session
            // finds it out for itself.
            if (session_->phase() == net::Session::Phase::Local && sessions_ == 0) {
                emit failed(QStringLiteral("the other player left the lobby"));
                failStart(QStringLiteral("相手がロビーを離れました"));
            }
            break;
        case Kind::Failed:
            // In a session, only the onlookers lose: the game goes on.
            if (sessions_ == 0 && session_->phase() == net::Session::Phase::Local) {
                const QString why =
                    !lobby_->error().isEmpty() ? lobby_->error() : QString::fromStdString(e->text);
                emit failed(why);
                failStart(why);
            } else {
                std::fprintf(stderr, "mofuron: the lobby: %s\n", e->text.c_str());
            }
            break;
        case Kind::Watching:
        case Kind::Line:
        case Kind::AgreedThrough:
            break; // an onlooker's
        }
    }
    lobby_->flush();
    afterWork();
}

void NetworkDriver::openPipe(const lobby::Servers& servers) {
    ice::Config config;
    config.controlling = options_.mode == NetOptions::Mode::Host;
    config.stun = servers.stun;
    for (const lobby::TurnServer& t : servers.turn)
        config.turn.push_back({t.address, t.username, t.password});
    config.relayOnly = options_.relayOnly;
    config.localAddresses = options_.iceLocal;
    std::string error;
    ice_ = ice::Open(config, error);
    if (!ice_) {
        const QString why = QString::fromStdString(error);
        emit failed(why);
        failStart(QStringLiteral("ICE を始められません: %1").arg(why));
        return;
    }
    pipe_ = ice_.get();
    watchPipe(ice_->wakeFd());
    takePipeEvents(clock_());
}

bool NetworkDriver::takePipeEvents(int64_t now) {
    if (!ice_)
        return false;
    bool any = false;
    using Kind = ice::Event::Kind;
    lobby::Client& client = lobby_->client();
    while (std::optional<ice::Event> e = ice_->NextEvent()) {
        any = true;
        switch (e->kind) {
        case Kind::Credentials:
            client.SendCredentials(e->text, e->text2);
            break;
        case Kind::Candidate:
            client.SendCandidate(e->text);
            break;
        case Kind::GatheringDone:
            client.SendCandidatesDone();
            break;
        case Kind::Connected:
            if (relayed_)
                break;
            relayed_ = e->relayed;
            if (options_.mode == NetOptions::Mode::Join && !joinFailed_) {
                // The joiner knocks on the one peer the pipe has.
                joinDeadline_ = now + net::kGiveUpMs;
                const net::Endpoint peer[] = {ice::kPeer};
                link_->Knock(now, peer);
            }
            break;
        case Kind::Failed:
            if (session_->phase() == net::Session::Phase::Local && sessions_ == 0) {
                const QString why = QString::fromStdString(e->text);
                emit failed(QStringLiteral("no path to the other player: %1").arg(why));
                failStart(QStringLiteral("相手までの経路が見つかりません (%1)").arg(why));
            }
            break;
        }
    }
    lobby_->flush();
    return any;
}

void NetworkDriver::takeRecord(int64_t now, bool last) {
    const std::string lines = session_->TakeRecord();
    if (record_)
        record_->append(lines);
    // A room's onlookers follow its first session: a later one would start
    // its record again from 0.
    if (!lobby_ || sessions_ > 1)
        return;
    lobby::Client& client = lobby_->client();
    // The event lines only: a state comment is this side's own business.
    for (size_t at = 0; at < lines.size();) {
        size_t end = lines.find('\n', at);
        if (end == std::string::npos)
            end = lines.size();
        const std::string_view line(lines.data() + at, end - at);
        if (!line.empty() && line.front() != '#')
            client.UploadLine(line);
        at = end + 1;
    }
    const int64_t agreed = session_->agreedTime();
    if (sessions_ > 0 && agreed > agreedUploaded_ && (last || now >= nextAgreedUpload_)) {
        client.UploadAgreedThrough(agreed);
        agreedUploaded_ = agreed;
        nextAgreedUpload_ = now + kAgreedEveryMs;
    }
    lobby_->flush();
}

void NetworkDriver::failStart(const QString& why) {
    if (options_.mode == NetOptions::Mode::Join) {
        failJoin(why);
        return;
    }
    if (joinFailed_)
        return;
    joinFailed_ = true;
    how_ = QStringLiteral("対戦を始められませんでした: %1").arg(why);
    emit joinFailed(why);
}

NetworkDriver::~NetworkDriver() = default;

void NetworkDriver::resolved() {
    if (!resolver_)
        return;
    std::optional<netplay::Resolver::Result> r = resolver_->Take();
    if (!r)
        return;
    if (r->endpoints.empty()) {
        emit failed(QString::fromStdString(r->error));
        failJoin(QStringLiteral("相手が見つかりません"));
        emit changed();
        return;
    }
    joinDeadline_ = clock_() + net::kGiveUpMs;
    link_->Knock(clock_(), r->endpoints);
    afterWork();
}

void NetworkDriver::wake() {
    if (!session_ || finishing_)
        return;
    const int64_t now = clock_();
    const bool piped = takePipeEvents(now);
    if (pipe_)
        net::TakeFromPipe(*link_, *pipe_, now);
    const bool heard = takeLinkEvents(now) || piped;
    const std::optional<int64_t> due = session_->NextWake(now);
    if (!heard && !(due && *due <= now) && !(closeBy_ && (link_->Settled() || *closeBy_ <= now))) {
        // Only strangers, garbage or the link's own traffic: nothing for the
        // session or the window, unless the link's Poll finds the peer gone.
        link_->Poll(now);
        sendDatagrams();
        if (!takeLinkEvents(now)) {
            arm(now);
            return;
        }
    }
    // A stopped match stands still: no tick runs.
    if (!stopped_)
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
            if (finishing_)
                link_->Close();
            else
                peerArrived(now);
            break;
        case Kind::Packet:
            if (!holdWhileAsking(e.bytes))
                session_->Receive(now, e.bytes);
            break;
        case Kind::Disconnected:
            closeBy_.reset();
            if (asking_) {
                // The knocking player went while the host was asked.
                asking_ = false;
                askTimeout_.stop();
                held_.clear();
            }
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
                    emit failed(QStringLiteral("the host cannot be reached"));
                    failJoin(QStringLiteral("相手の応答がありません"));
                } else {
                    emit refused(QStringLiteral("refused: %1").arg(QString::fromStdString(text)));
                    failJoin(QStringLiteral("断られました (%1)").arg(QString::fromStdString(text)));
                }
            }
            break;
        case Kind::TurnedAway:
            break; // the link has told the third player the host is busy
        }
    }
    return !events.empty();
}

void NetworkDriver::refuse(int64_t now, net::RefuseReason reason) {
    link_->Send(now, net::Encode(net::Refuse{reason, {}}), net::Delivery::Reliable);
    closeWhenSettled(now);
}

void NetworkDriver::peerArrived(int64_t now) {
    using Phase = net::Session::Phase;
    if (options_.mode == NetOptions::Mode::Join) {
        if (!joinFailed_)
            session_->Connected(now);
        return;
    }
    closeBy_.reset();
    const Phase phase = session_->phase();
    if (phase == Phase::Running || phase == Phase::Ending || asking_) {
        refuse(now, net::RefuseReason::Busy);
    } else if (InMatch(form_)) {
        // A match is played here: it is replaced only on the host's word.
        asking_ = true;
        held_.clear();
        askTimeout_.start();
        emit joinAsked(peerAddress());
    } else {
        if (phase == Phase::Over)
            newSession();
        session_->Connected(now);
    }
}

bool NetworkDriver::holdWhileAsking(std::span<const uint8_t> bytes) {
    if (!asking_)
        return false;
    if (held_.empty())
        heldSince_ = clock_();
    if (held_.size() < kMaxHeld)
        held_.emplace_back(bytes.begin(), bytes.end());
    return true;
}

void NetworkDriver::answerJoin(bool accept) {
    if (!asking_)
        return;
    asking_ = false;
    askTimeout_.stop();
    std::vector<std::vector<uint8_t>> held = std::exchange(held_, {});
    const int64_t now = clock_();
    if (!accept) {
        refuse(now, net::RefuseReason::Declined);
        afterWork();
        return;
    }
    if (session_->phase() == net::Session::Phase::Over)
        newSession();
    stopped_ = false;
    session_->Connected(now);
    // The joiner measures its first round trip from its hello's stamp: the
    // time the hello waited for the host's word is not part of the trip.
    const int64_t waited = now - heldSince_;
    for (const std::vector<uint8_t>& bytes : held) {
        net::Message m = net::Decode(bytes);
        if (auto* hello = std::get_if<net::Hello>(&m)) {
            hello->stamp += static_cast<uint32_t>(waited);
            session_->Receive(now, net::Encode(m));
        } else {
            session_->Receive(now, bytes);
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
    link_->Close();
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
    s.port = s.host ? port() : 0;
    s.joining = options_.address;
    s.opponent = peerAddress();
    s.roundTrip = session_->roundTrip();
    s.how = how_;
    s.lobby = lobby_ != nullptr;
    s.code = code_;
    if (relayed_)
        s.path = *relayed_ ? NetStatus::Path::Relayed : NetStatus::Path::Direct;
    if (s.lobby && !s.host)
        s.joining = options_.code;
    switch (session_->phase()) {
    case Phase::Local:
        if (joinFailed_) {
            s.state = NetStatus::State::Ended;
            s.joinFailed = true;
        } else if (!s.host) {
            s.state = NetStatus::State::Joining;
            // Through a lobby, the time runs only once the link knocks.
            if (!s.lobby || link_->state() == net::Link::State::Knocking)
                s.secondsLeft = SecondsUntil(joinDeadline_ - mono);
        } else if (sessions_ > 0 && !how_.isEmpty()) {
            s.state = NetStatus::State::Ended;
            s.waitingAgain = true;
        } else {
            s.state = NetStatus::State::Waiting;
        }
        break;
    case Phase::Running:
    case Phase::Ending:
        // The other side's promise has stood still: it is lost at the silence.
        if (session_->notAnswering()) {
            s.state = NetStatus::State::NotAnswering;
            s.secondsLeft = SecondsUntil(session_->lastHeard() + sessionOptions_.silenceMs - mono);
        } else {
            s.state = NetStatus::State::Connected;
        }
        break;
    case Phase::Over:
        s.state = NetStatus::State::Ended;
        // A lobby's room holds one session: nobody else comes through it.
        s.waitingAgain = s.host && !s.lobby;
        break;
    }
    return s;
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
    // A stopped match has nothing due; the link may still have.
    std::optional<int64_t> at = stopped_ ? std::nullopt : session_->NextWake(now);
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

void NetworkDriver::sendDatagrams() {
    if (pipe_)
        net::SendToPipe(*link_, *pipe_);
    else
        (void)link_->TakeDatagrams(); // no pipe yet: nowhere to go
}

void NetworkDriver::afterWork() {
    if (!ready_)
        return;
    // Twice at most: a link event that the link's Poll raised (a time-out)
    // gets the session's answer at once.
    for (int round = 0; round < 2; ++round) {
        const int64_t now = clock_();
        sendToLink(now);
        takeRecord(now, false);
        for (const net::Session::Notice& n : session_->TakeNotices()) {
            using Kind = net::Session::Notice::Kind;
            switch (n.kind) {
            case Kind::Started:
                ++sessions_;
                stopped_ = false;
                if (relayed_) {
                    std::printf("connected: %s\n", *relayed_ ? "relayed" : "direct");
                    std::fflush(stdout);
                }
                emit started();
                break;
            case Kind::WeRefused:
                closeWhenSettled(now);
                break;
            case Kind::PeerRefused:
                emit refused(QStringLiteral("refused: %1").arg(QString::fromStdString(n.text)));
                failJoin(QStringLiteral("断られました (%1)").arg(QString::fromStdString(n.text)));
                break;
            case Kind::Ended:
                closeWhenSettled(now);
                takeRecord(now, true);
                if (record_)
                    record_->flush();
                how_ = EndWords(session_->reason(), n.text);
                emit ended(dropped_.isEmpty() ? QString::fromStdString(n.text) : dropped_);
                // A match the end cut short stands where it is until the player
                // goes back to the title.
                if (InMatch(form_)) {
                    stopped_ = true;
                    emit matchStopped(how_);
                }
                break;
            }
        }
        if (closeBy_ && (link_->Settled() || now >= *closeBy_)) {
            closeBy_.reset();
            link_->Close();
        }
        link_->Poll(now);
        sendDatagrams();
        if (!takeLinkEvents(now))
            break;
        if (!stopped_)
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
    if (!ready_)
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
        if (pipe_)
            net::TakeFromPipe(*link_, *pipe_, now);
        takeLinkEvents(now);
        session_->Poll(now);
        sendToLink(now);
        link_->Poll(now);
        sendDatagrams();
        std::this_thread::sleep_for(std::chrono::milliseconds(kFinishStepMs));
    };
    for (int i = 0;
         session_->phase() == net::Session::Phase::Ending && clock_() - start < 5000 && i < kSteps;
         ++i)
        step();
    sendToLink(clock_());
    takeRecord(clock_(), true);
    if (record_)
        record_->flush();
    if (lobby_)
        lobby_->drain(kLobbyDrainMs);
    const int64_t settling = clock_();
    for (int i = 0; link_->state() == net::Link::State::Connected && !link_->Settled() &&
                    clock_() - settling < kSettleMs && i < kSettleSteps;
         ++i)
        step();
    link_->Close();
    sendDatagrams();
}

} // namespace mofuron::ui
