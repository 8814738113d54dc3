/*
 * Runs one outgoing TCP connection on a non-blocking socket, trying the given endpoints in order
 * until one answers. The owner drives it: Poll, given the time, settles a pending connect, sends
 * what Write queued and reads what has come. Between calls, wantWrite and NextDue say what to wait
 * for. Bytes queued while connecting survive a move to the next endpoint, as none leave before the
 * stream is open. Closed and Failed are final, and both drop what is unsent.
 */
#include "netplay/tcpstream.h"

#include "netplay/sockaddr.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mofuron::netplay {

TcpStream::TcpStream(std::vector<net::Endpoint> endpoints, int64_t now)
    : endpoints_(std::move(endpoints)) {
    TryNext(now);
}

TcpStream::~TcpStream() {
    if (fd_ >= 0)
        ::close(fd_);
}

void TcpStream::TryNext(int64_t now) {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    while (next_ < endpoints_.size()) {
        // next_ moves on before the attempt, so that no entry is tried twice and peer() finds the
        // current one at next_ - 1.
        const net::Endpoint& e = endpoints_[next_++];
        const int family = e.family() == net::Endpoint::Family::V4 ? AF_INET : AF_INET6;
        sockaddr_storage sa{};
        socklen_t len = 0;
        if (!ToSockaddr(e, family, sa, len))
            continue;
        const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError_ = std::strerror(errno);
            continue;
        }
        // The lobby's lines are small and each wants to go at once.
        const int on = 1;
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Even a connect that succeeds at once is left as Connecting; the next Poll confirms it.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), len) == 0 ||
            errno == EINPROGRESS) {
            fd_ = fd;
            deadline_ = now + kConnectMs;
            state_ = State::Connecting;
            return;
        }
        lastError_ = std::strerror(errno);
        ::close(fd);
    }
    // With endpoints given, an empty lastError_ means that ToSockaddr turned down each of them.
    Fail(endpoints_.empty()   ? "no address to connect to"
         : lastError_.empty() ? "no answer"
                              : lastError_);
}

void TcpStream::Fail(const std::string& why) {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    state_ = State::Failed;
    error_ = why;
    out_.clear();
}

bool TcpStream::wantWrite() const {
    // A pending connect reports its outcome, good or bad, by making the socket writable.
    return fd_ >= 0 && (state_ == State::Connecting || (state_ == State::Open && !out_.empty()));
}

std::optional<int64_t> TcpStream::NextDue() const {
    if (state_ == State::Connecting && fd_ >= 0)
        return deadline_;
    return std::nullopt;
}

net::Endpoint TcpStream::peer() const {
    return next_ > 0 && next_ <= endpoints_.size() ? endpoints_[next_ - 1] : net::Endpoint{};
}

// All or nothing: bytes that would take the queue past kMaxOutgoing are refused whole. Accepted
// ones leave at a later Poll.
bool TcpStream::Write(std::span<const uint8_t> bytes) {
    if (state_ == State::Closed || state_ == State::Failed ||
        out_.size() + bytes.size() > kMaxOutgoing)
        return false;
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return true;
}

void TcpStream::Flush() {
    while (!out_.empty()) {
        // MSG_NOSIGNAL turns a write to a broken connection into an error instead of a SIGPIPE,
        // which by default ends the process.
        const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            out_.erase(out_.begin(), out_.begin() + n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        Fail(std::string("the connection broke: ") + std::strerror(errno));
        return;
    }
}

void TcpStream::Poll(int64_t now, std::vector<uint8_t>& in) {
    if (state_ == State::Connecting && fd_ >= 0) {
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            err = errno;
        if (err != 0) {
            lastError_ = std::strerror(err);
            TryNext(now);
            return;
        }
        sockaddr_storage sa{};
        socklen_t salen = sizeof sa;
        // SO_ERROR is also 0 while the connect is pending, but only a connected socket has a peer
        // name. This is asked before the deadline is looked at, so a connection made just in time
        // for this Poll still counts.
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&sa), &salen) == 0) {
            state_ = State::Open;
        } else if (now >= deadline_) {
            lastError_ = "no answer";
            TryNext(now);
            return;
        } else {
            return; // still connecting
        }
    }
    if (state_ != State::Open)
        return;
    Flush();
    // Flush may have failed and closed the socket.
    if (state_ != State::Open)
        return;
    uint8_t buffer[4096];
    size_t taken = 0;
    more_ = false;
    while (taken < kMaxReadPerPoll) {
        const size_t want = std::min(sizeof buffer, kMaxReadPerPoll - taken);
        const ssize_t n = ::recv(fd_, buffer, want, MSG_DONTWAIT);
        if (n > 0) {
            in.insert(in.end(), buffer, buffer + n);
            taken += static_cast<size_t>(n);
            continue;
        }
        // The other side has finished sending. Bytes read earlier in this call stay in the
        // caller's buffer and are still good to use.
        if (n == 0) {
            ::close(fd_);
            fd_ = -1;
            state_ = State::Closed;
            out_.clear();
            return;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        if (errno == EINTR)
            continue;
        Fail(std::string("the connection broke: ") + std::strerror(errno));
        return;
    }
    // The limit ended the loop, not an empty socket, so more may be waiting.
    more_ = true;
}

} // namespace mofuron::netplay
