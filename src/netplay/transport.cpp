/*
 * Carries a session's messages over one ENet host, which takes a single opponent when listening or
 * makes one connection when joining. A joining transport first turns the host into an IPv4 address
 * and then waits in pending_; ENet's connect event moves that peer to peer_, which sending and
 * receiving depend on. ENet events are handled in service(), run by the socket notifier, the
 * caller or drain(), and leave as Qt signals emitted from inside its loop. Handlers may therefore
 * call back in, so peer_ is read afresh for each event.
 */
#include "netplay/transport.h"

#include "net/codec.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>

#include <enet/enet.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace mofuron::ui {

namespace {

// ENet orders messages per channel, so with a channel of their own the unreliable ones don't wait
// behind a lost reliable one being resent. kChannels is the count, 2, not a channel.
enum Channel : uint8_t { kReliable, kUnreliable, kChannels };

// ENet gives up on a peer only well after the session's own 10 s of silence,
// so that the session names what happened.
constexpr enet_uint32 kTimeoutMinMs = 12000, kTimeoutMaxMs = 15000;
// Far below ENet's 32 MB defaults: no message of ours is longer than 512 bytes.
constexpr size_t kMaxPacket = 2048, kMaxWaiting = 64 * 1024;

QString AddressText(const ENetAddress& a) {
    char ip[64] = {};
    enet_address_get_host_ip(&a, ip, sizeof ip);
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(ip)).arg(a.port);
}

} // namespace

bool NetworkReady() {
    // The static runs this once even with several threads calling; a failure is remembered too,
    // not tried again.
    static const bool ready = [] {
        if (enet_initialize() != 0)
            return false;
        std::atexit(enet_deinitialize);
        return true;
    }();
    return ready;
}

NetTransport::~NetTransport() {
    // The notifier goes first because destroying the host closes the socket it watches.
    delete notifier_;
    if (host_)
        enet_host_destroy(host_);
}

bool NetTransport::create(const QString& bind, uint16_t port, size_t peers, QString& error) {
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = port;
    if (!bind.isEmpty() && enet_address_set_host_ip(&address, bind.toLatin1().constData()) != 0) {
        error = QStringLiteral("mofuron: --bind takes an IPv4 address, not %1").arg(bind);
        return false;
    }
    // Without an address ENet makes a client host, so bind and port count only when listening_ was
    // set before this call. The two zeros leave bandwidth unlimited.
    host_ = enet_host_create(listening_ ? &address : nullptr, peers, kChannels, 0, 0);
    if (!host_) {
        error = QStringLiteral("mofuron: cannot listen on UDP port %1 (in use?)").arg(port);
        return false;
    }
    // Set after creation, which fills in ENet's defaults. The packet limit holds for sending too:
    // enet_peer_send fails on a longer one.
    host_->maximumPacketSize = kMaxPacket;
    host_->maximumWaitingData = kMaxWaiting;
    watchSocket();
    return true;
}

void NetTransport::watchSocket() {
    notifier_ = new QSocketNotifier(static_cast<qintptr>(host_->socket), QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, &NetTransport::service);
}

std::unique_ptr<NetTransport> NetTransport::Listen(const QString& bind, uint16_t port,
                                                   QString& error) {
    std::unique_ptr<NetTransport> t(new NetTransport);
    t->listening_ = true;
    // A second slot only to tell a third player why it is turned away.
    if (!t->create(bind, port, 2, error))
        return nullptr;
    return t;
}

std::unique_ptr<NetTransport> NetTransport::Connect(const QString& host, uint16_t port) {
    std::unique_ptr<NetTransport> t(new NetTransport);
    QString error;
    if (!t->create({}, 0, 1, error)) {
        // Queued, so that failed comes from the event loop, after the caller has received the
        // transport and could connect its slots. With the transport as context, the call is
        // dropped if it is destroyed first.
        QMetaObject::invokeMethod(
            t.get(), [p = t.get(), error] { emit p->failed(error); }, Qt::QueuedConnection);
        return t;
    }
    NetTransport* self = t.get();
    const QHostAddress literal(host);
    if (!literal.isNull()) {
        bool ok = false;
        const quint32 ip = literal.toIPv4Address(&ok);
        QMetaObject::invokeMethod(
            self,
            [self, ok, ip, port, host] {
                if (ok)
                    self->startConnect(ip, port);
                else
                    emit self->failed(QStringLiteral("%1 is no IPv4 address").arg(host));
            },
            Qt::QueuedConnection);
        return t;
    }
    QHostInfo::lookupHost(host, self, [self, port, host](const QHostInfo& info) {
        // The first address that converts to IPv4 wins and the others are not tried. A failed
        // lookup has an empty list and so ends in failed below.
        for (const QHostAddress& a : info.addresses()) {
            bool ok = false;
            const quint32 ip = a.toIPv4Address(&ok);
            if (ok) {
                self->startConnect(ip, port);
                return;
            }
        }
        emit self->failed(QStringLiteral("cannot find the host %1").arg(host));
    });
    return t;
}

void NetTransport::startConnect(uint32_t ipv4HostOrder, uint16_t port) {
    ENetAddress address{};
    address.host = ENET_HOST_TO_NET_32(ipv4HostOrder);
    address.port = port;
    // This only starts the handshake; its outcome reaches service() as a connect or disconnect
    // event for this peer.
    pending_ = enet_host_connect(host_, &address, kChannels, 0);
    if (!pending_) {
        emit failed(QStringLiteral("cannot connect"));
        return;
    }
    // Knocking on a door that never opens ends after about 7 s: ENet gives up at
    // the first resend of the connect past 5 s.
    enet_peer_timeout(pending_, 0, 3000, 5000);
    enet_host_flush(host_);
}

uint16_t NetTransport::port() const {
    ENetAddress a{};
    if (host_ && enet_socket_get_address(host_->socket, &a) == 0)
        return a.port;
    return 0;
}

void NetTransport::account() {
    // ENet's counters are 32 bits: taken and cleared at every service.
    sent_ += host_->totalSentData;
    received_ += host_->totalReceivedData;
    host_->totalSentData = 0;
    host_->totalReceivedData = 0;
}

void NetTransport::send(std::span<const uint8_t> bytes, bool reliable) {
    if (!peer_ || !host_)
        return;
    ENetPacket* p =
        enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    // ENet owns the packet once it is queued; on failure it is still ours to free.
    if (enet_peer_send(peer_, reliable ? kReliable : kUnreliable, p) != 0)
        enet_packet_destroy(p);
    enet_host_flush(host_);
    account();
}

void NetTransport::service() {
    if (!host_)
        return;
    ENetEvent e;
    while (host_ && enet_host_service(host_, &e, 0) > 0) {
        switch (e.type) {
        case ENET_EVENT_TYPE_CONNECT:
            if (peer_) {
                // One opponent at a time: the other slot only says no.
                const std::vector<uint8_t> no = net::Encode(
                    net::Refuse{net::RefuseReason::Busy, "a game is already being played there"});
                ENetPacket* p = enet_packet_create(no.data(), no.size(), ENET_PACKET_FLAG_RELIABLE);
                if (enet_peer_send(e.peer, kReliable, p) != 0)
                    enet_packet_destroy(p);
                // The later variant lets the queued refusal go out before the connection ends.
                // This peer never becomes peer_, so what it sends is dropped and its disconnect
                // event passes without a signal.
                enet_peer_disconnect_later(e.peer, 0);
                emit refusedExtra(AddressText(e.peer->address));
                break;
            }
            peer_ = e.peer;
            pending_ = nullptr;
            enet_peer_timeout(peer_, 0, kTimeoutMinMs, kTimeoutMaxMs);
            peerAddress_ = AddressText(e.peer->address);
            emit connectedTo(peerAddress_);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            if (e.peer == peer_ && e.packet->dataLength <= net::kMaxMessage) {
                const QByteArray bytes(reinterpret_cast<const char*>(e.packet->data),
                                       static_cast<qsizetype>(e.packet->dataLength));
                // The bytes were copied above, so the packet can go before any handler runs.
                enet_packet_destroy(e.packet);
                emit received(bytes);
            } else if (e.peer == peer_) {
                enet_packet_destroy(e.packet);
                // A message over the limit is reported as a single zero byte, so the receiver
                // learns that something arrived without getting its contents.
                const uint8_t tooLong[] = {0};
                emit received(QByteArray(reinterpret_cast<const char*>(tooLong), 1));
            } else {
                enet_packet_destroy(e.packet);
            }
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            // A peer let go by refuse() matches neither pointer here, so its end is not announced
            // as a lost opponent.
            if (e.peer == peer_) {
                peer_ = nullptr;
                emit disconnected();
            } else if (e.peer == pending_) {
                pending_ = nullptr;
                emit failed(QStringLiteral("the host cannot be reached"));
            }
            break;
        case ENET_EVENT_TYPE_NONE:
            break;
        }
    }
    if (host_) {
        enet_host_flush(host_);
        account();
    }
}

void NetTransport::refuse(const QString& why) {
    if (!peer_)
        return;
    const std::vector<uint8_t> no =
        net::Encode(net::Refuse{net::RefuseReason::Busy, why.toStdString()});
    send(no, true);
    disconnect();
    // Forgotten at once, before ENet has finished the goodbye: connected() turns false and the
    // next player to connect can be taken as the opponent.
    peer_ = nullptr;
}

void NetTransport::disconnect() {
    if (peer_) {
        // peer_ stays set until the disconnect event comes, which is what drain() waits for.
        enet_peer_disconnect_later(peer_, 0);
        enet_host_flush(host_);
    }
}

void NetTransport::drain(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Blocks the calling thread, and signals still fire from service(). The time is checked
    // between rounds, so the last sleep can overrun ms by a few milliseconds.
    while (peer_ && std::chrono::steady_clock::now() < end) {
        service();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace mofuron::ui
