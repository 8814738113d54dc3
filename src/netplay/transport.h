// The network under a session: an ENet host on UDP, driven from Qt's event loop
// without a busy poll. A socket notifier services the host whenever a datagram
// is waiting, servicing until nothing is left; the caller's coarse timer calls
// service() for ENet's retransmits and pings; every send is flushed at once.
// ENet is IPv4 only; a name is resolved off the UI thread (QHostInfo).
#pragma once

#include "net/port.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <span>

class QSocketNotifier;
struct _ENetHost;
struct _ENetPeer;

namespace mofuron::ui {

// Readies ENet for this process, once; false when it cannot be used.
bool NetworkReady();

// The UDP port a host listens on unless told otherwise.
inline constexpr uint16_t kDefaultNetPort = net::kDefaultPort;

class NetTransport : public QObject {
    Q_OBJECT
  public:
    ~NetTransport() override;

    // Listens on bind (empty: every address) and port (0: a free one). Null
    // with error set when it cannot.
    static std::unique_ptr<NetTransport> Listen(const QString& bind, uint16_t port, QString& error);
    // Resolves host (off the UI thread) and connects to it.
    static std::unique_ptr<NetTransport> Connect(const QString& host, uint16_t port);

    // The port listened on (after --port 0, the one the system chose).
    uint16_t port() const;
    // Whether the other side is connected.
    bool connected() const { return peer_ != nullptr; }
    QString peerAddress() const { return peerAddress_; }

    void send(std::span<const uint8_t> bytes, bool reliable);
    // Services ENet: what arrived, retransmits, pings.
    void service();
    // Tells the other side why it is turned away, and lets it go.
    void refuse(const QString& why);
    // Says goodbye to the other side (once whatever is queued has gone).
    void disconnect();
    // Services for at most ms or until the other side is gone.
    void drain(int ms);

    // ENet's own totals, its headers, acknowledgements and pings included.
    uint64_t bytesSent() const { return sent_; }
    uint64_t bytesReceived() const { return received_; }

  signals:
    void connectedTo(const QString& address);
    void received(const QByteArray& bytes);
    void disconnected();
    // The host could not be reached (or its name not resolved).
    void failed(const QString& why);
    // A third player knocked and was turned away.
    void refusedExtra(const QString& address);

  private:
    NetTransport() = default;
    bool create(const QString& bind, uint16_t port, size_t peers, QString& error);
    void startConnect(uint32_t ipv4HostOrder, uint16_t port);
    void watchSocket();
    void account();

    _ENetHost* host_ = nullptr;
    _ENetPeer* peer_ = nullptr;    // the other side once connected
    _ENetPeer* pending_ = nullptr; // the joiner's connection under way
    QString peerAddress_;
    QSocketNotifier* notifier_ = nullptr;
    bool listening_ = false;
    uint64_t sent_ = 0, received_ = 0;
};

} // namespace mofuron::ui
