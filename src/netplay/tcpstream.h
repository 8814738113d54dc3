// The stream to the lobby: one TCP connection, tried on each of a few
// addresses in turn, that never blocks. What is written waits in a bounded
// buffer until the socket takes it; what arrives is read a bounded amount per
// poll, so that a lobby that floods us costs a little CPU, never a tick.
//
// The caller's loop watches fd() for reading, and for writing while
// wantWrite(), and calls Poll() when either comes or when NextDue() is reached
// (an address that does not answer is given up after kConnectMs).
#pragma once

#include "net/pipe.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mofuron::netplay {

class TcpStream {
  public:
    // Bytes waiting to be written at most; Write refuses beyond.
    static constexpr size_t kMaxOutgoing = 64 * 1024;
    // Bytes read per Poll at most; the rest waits in the socket.
    static constexpr size_t kMaxReadPerPoll = 16 * 1024;
    // An address that has not answered in this long is given up for the next.
    static constexpr int64_t kConnectMs = 5000;

    enum class State : uint8_t {
        Connecting,
        Open,
        Closed, // the other side ended the stream
        Failed, // no address answered, or the connection broke: error() says why
    };

    // Starts connecting to the first of endpoints at once (now: monotonic ms).
    TcpStream(std::vector<net::Endpoint> endpoints, int64_t now);
    ~TcpStream();
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    // The socket to watch; another one after an address fails; -1 once over.
    int fd() const { return fd_; }
    // Connecting, or bytes wait to be written: watch fd() for writing too.
    bool wantWrite() const;
    // Finishes a connection, writes what waits, reads what arrived (at most
    // kMaxReadPerPoll, appended to in). Safe to call at any time.
    void Poll(int64_t now, std::vector<uint8_t>& in);
    // Queues bytes to write (at the next Poll); false, queuing nothing, when
    // more than kMaxOutgoing would wait or the stream is over.
    bool Write(std::span<const uint8_t> bytes);
    // When Poll must run at the latest: the connect deadline, if connecting.
    std::optional<int64_t> NextDue() const;

    State state() const { return state_; }
    const std::string& error() const { return error_; }
    // The address connected to (or being tried).
    net::Endpoint peer() const;
    // Nothing waits to be written.
    bool Flushed() const { return out_.empty(); }
    // The last Poll stopped reading at its bound: more may wait in the socket.
    bool MoreWaiting() const { return more_; }

  private:
    void TryNext(int64_t now);
    void Fail(const std::string& why);
    void Flush();

    std::vector<net::Endpoint> endpoints_;
    size_t next_ = 0; // the next address to try
    int fd_ = -1;
    State state_ = State::Connecting;
    int64_t deadline_ = 0;
    std::string error_;
    std::string lastError_; // the last address's failure, for error_
    std::vector<uint8_t> out_;
    bool more_ = false;
};

} // namespace mofuron::netplay
