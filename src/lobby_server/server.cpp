/*
 * Carries the lobby over TCP in one epoll loop on the calling thread; the Lobby object decides
 * what the bytes mean. OpenListeners makes the listening sockets, and Serve runs a Loop on them
 * until a signal or a fatal error. Bytes read go to Receive; connections named by TakeReady, or
 * whose sockets have room again, are flushed from Outgoing, with Wrote reporting how much went
 * out. Each connection is known by the lobby's id, which the loop maps to its socket. A connection
 * the lobby is done with leaves that map and drains for a short while before its socket closes.
 */
#include "lobby_server/server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace mofuron::lobby_server {
namespace {

// Per wake: events taken, connections accepted per listener, bytes read per
// connection, writes per connection.
constexpr int kEventsPerWake = 256;
// The limits per wake keep one busy socket from holding up the rest. Nothing is lost by stopping
// early: epoll is level-triggered here and reports what is left on the next wait.
constexpr int kAcceptsPerWake = 256;
constexpr size_t kReadPerWake = 16 * 1024;
constexpr int kWritesPerWake = 4;
// Sockets the lobby is done with are shut for writing and read to their end
// (so its last line is not lost to a reset), at most this many at once and this long.
constexpr size_t kMaxDraining = 1024;
// With no file descriptors left, accepting pauses this long.
constexpr int64_t kAcceptPauseMs = 1000;

// The top bits of an epoll tag tell what it belongs to; below them is a listener's index or a
// draining socket's descriptor. A tag with none of these bits is a connection id, so ids must stay
// below bit 61.
constexpr uint64_t kListenerTag = uint64_t{1} << 63;
constexpr uint64_t kSignalTag = uint64_t{1} << 62;
constexpr uint64_t kDrainTag = uint64_t{1} << 61;

// This clock does not jump when the system time is set, so timeouts measured with it hold.
int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// Both clocks at once: monotonic milliseconds for timeouts and unix seconds for the date.
lobby::Time Now() {
    return {MonotonicMs(), static_cast<int64_t>(std::time(nullptr))};
}

// Takes numeric addresses only, with or without brackets, and does no lookup. v4 and v6 view the
// same storage; len tells bind how much of it counts.
bool ParseAddress(const std::string& text, sockaddr_storage& ss, socklen_t& len, uint16_t port) {
    std::string bare = text;
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    std::memset(&ss, 0, sizeof ss);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
    if (inet_pton(AF_INET, bare.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        len = sizeof *v4;
        return true;
    }
    if (inet_pton(AF_INET6, bare.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        len = sizeof *v6;
        return true;
    }
    return false;
}

// Owns the accepted sockets from accept4 to close. The listeners and the lobby are only referenced
// and must outlive it.
class Loop {
  public:
    Loop(const std::vector<int>& listeners, lobby::Lobby& lobby)
        : listeners_(listeners), lobby_(lobby) {}

    int Run() {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        // The signals must be blocked, or their default action would end the process before
        // signalfd could report them.
        sigprocmask(SIG_BLOCK, &set, nullptr);
        const int sfd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
        if (epoll_ < 0 || sfd < 0) {
            std::fprintf(stderr, "mofuron-lobby: cannot wait for sockets: %s\n",
                         std::strerror(errno));
            return 2;
        }
        Watch(sfd, EPOLLIN, kSignalTag);
        ListenersOn(true);
        epoll_event events[kEventsPerWake];
        bool stop = false;
        while (!stop) {
            int64_t now = MonotonicMs();
            // Sleeps until the lobby's next deadline or the end of an accept pause, whichever is
            // sooner. An overdue deadline gives 0, not a negative wait, which epoll_wait would
            // take as forever.
            int64_t wait = std::max<int64_t>(0, lobby_.NextDue() - now);
            if (acceptPausedUntil_ > 0)
                wait = std::min(wait, std::max<int64_t>(0, acceptPausedUntil_ - now));
            const int n = epoll_wait(epoll_, events, kEventsPerWake, static_cast<int>(wait));
            if (n < 0 && errno != EINTR) {
                std::fprintf(stderr, "mofuron-lobby: %s\n", std::strerror(errno));
                return 2;
            }
            // Read after the wait, so that the time slept counts when deadlines are compared
            // below. The whole pass uses this one time.
            const lobby::Time t = Now();
            for (int i = 0; i < n; ++i) {
                const uint64_t tag = events[i].data.u64;
                if (tag == kSignalTag)
                    stop = true;
                else if (tag & kListenerTag)
                    Accept(listeners_[tag & ~kListenerTag], t);
                else if (tag & kDrainTag)
                    Drain(static_cast<int>(tag & ~kDrainTag));
                else
                    Event(tag, events[i].events, t);
            }
            if (acceptPausedUntil_ > 0 && t.ms >= acceptPausedUntil_) {
                acceptPausedUntil_ = 0;
                ListenersOn(true);
            }
            if (t.ms >= lobby_.NextDue()) {
                lobby_.Tick(t);
                ExpireDraining(t.ms);
            }
            // Comes last, so that output made by the events and by Tick goes out in the same pass.
            for (const lobby::ConnId id : lobby_.TakeReady())
                Flush(id, t);
        }
        // A signal only sets stop: the pass it came in is finished first, then every socket still
        // held is closed.
        for (auto& [id, fd] : fds_)
            close(fd);
        for (auto& [fd, until] : draining_)
            close(fd);
        return 0;
    }

  private:
    void Watch(int fd, uint32_t events, uint64_t tag) {
        epoll_event e{};
        e.events = events;
        e.data.u64 = tag;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
    }

    void ListenersOn(bool on) {
        for (size_t i = 0; i < listeners_.size(); ++i) {
            if (on) {
                Watch(listeners_[i], EPOLLIN, kListenerTag | i);
            } else {
                epoll_ctl(epoll_, EPOLL_CTL_DEL, listeners_[i], nullptr);
            }
        }
    }

    void Accept(int listener, lobby::Time t) {
        for (int i = 0; i < kAcceptsPerWake; ++i) {
            sockaddr_storage ss{};
            socklen_t len = sizeof ss;
            const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&ss), &len,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                // Out of descriptors or memory, the waiting connection stays in the queue and
                // would wake the loop again at once. Taking the listeners out of epoll for a while
                // avoids that spin. Only the first failure sets the end of the pause.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    if (acceptPausedUntil_ == 0) {
                        ListenersOn(false);
                        acceptPausedUntil_ = t.ms + kAcceptPauseMs;
                    }
                }
                return;
            }
            const std::optional<lobby::ConnId> id = lobby_.Open(AddressKey(&ss), t);
            if (!id) {
                // Over a limit on connections: told so if the socket takes it at once.
                static constexpr char kFull[] = "error full\n";
                (void)send(fd, kFull, sizeof kFull - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                close(fd);
                continue;
            }
            fds_[*id] = fd;
            // Registered without EPOLLOUT, which matches the false that wantOut_ starts from in
            // Flush.
            Watch(fd, EPOLLIN | EPOLLRDHUP, *id);
        }
    }

    void Event(lobby::ConnId id, uint32_t events, lobby::Time t) {
        // A connection closed earlier in the same batch may still have an event waiting; its id is
        // no longer in the map, so the event is dropped.
        const auto it = fds_.find(id);
        if (it == fds_.end())
            return;
        // Hang-ups and errors are read as well: bytes that came before the end are still
        // delivered, and read then returns 0 or an error, which closes the connection.
        if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
            uint8_t buffer[kReadPerWake];
            const ssize_t got = read(it->second, buffer, sizeof buffer);
            if (got > 0) {
                lobby_.Receive(id, std::span<const uint8_t>(buffer, static_cast<size_t>(got)), t);
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                Close(id, t, false);
                return;
            }
        }
        if (events & EPOLLOUT)
            Flush(id, t);
    }

    // Sends what the lobby has for this connection, at most kWritesPerWake times, then closes it
    // or sets whether epoll should report room in its socket. An unknown id is ignored.
    void Flush(lobby::ConnId id, lobby::Time t) {
        const auto it = fds_.find(id);
        if (it == fds_.end())
            return;
        const int fd = it->second;
        bool blocked = false;
        for (int i = 0; i < kWritesPerWake && !blocked; ++i) {
            // Asked for again each round, since Wrote changes what is still to be sent.
            const std::string_view out = lobby_.Outgoing(id);
            if (out.empty())
                break;
            const ssize_t sent = send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    blocked = true;
                    break;
                }
                Close(id, t, false);
                return;
            }
            lobby_.Wrote(id, static_cast<size_t>(sent));
            // A short send, say 1000 of 3000 bytes, means the socket's buffer is full, so another
            // try now would be wasted.
            blocked = static_cast<size_t>(sent) < out.size();
        }
        if (lobby_.ShouldClose(id)) {
            Close(id, t, true);
            return;
        }
        // Wait for room in the socket while anything is left (or four writes were not enough).
        const bool want = blocked || !lobby_.Outgoing(id).empty();
        // A new entry starts as false. epoll is told only when the wish changes, which saves a
        // system call on most flushes; leaving EPOLLOUT on with nothing to send would wake the
        // loop without end.
        auto& w = wantOut_[id];
        if (want != w) {
            w = want;
            epoll_event e{};
            e.events = EPOLLIN | EPOLLRDHUP | (want ? EPOLLOUT : 0u);
            e.data.u64 = id;
            epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &e);
        }
    }

    // gently: the lobby is done with it; its last line goes before the socket closes.
    void Close(lobby::ConnId id, lobby::Time t, bool gently) {
        // Not checked here: the callers have just found id in fds_, and it must still be there.
        const auto it = fds_.find(id);
        const int fd = it->second;
        fds_.erase(it);
        wantOut_.erase(id);
        lobby_.Closed(id, t);
        // The descriptor has to leave epoll before Watch can add it again under its drain tag;
        // adding one already present fails.
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        if (gently && draining_.size() < kMaxDraining) {
            // Ends only our direction: the peer gets the queued bytes and then the end of the
            // stream. With kMaxDraining sockets already waiting, the socket is closed at once
            // instead.
            shutdown(fd, SHUT_WR);
            draining_[fd] = t.ms + lobby::kLingerMs;
            Watch(fd, EPOLLIN | EPOLLRDHUP, kDrainTag | static_cast<uint64_t>(fd));
            return;
        }
        close(fd);
    }

    // Throws away what the peer still sends, until it closes its side or the socket fails.
    void Drain(int fd) {
        uint8_t buffer[kReadPerWake];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR)))
            return;
        draining_.erase(fd);
        close(fd);
    }

    void ExpireDraining(int64_t now) {
        std::erase_if(draining_, [&](const auto& entry) {
            if (now < entry.second)
                return false;
            close(entry.first);
            return true;
        });
    }

    const std::vector<int>& listeners_;
    lobby::Lobby& lobby_;
    int epoll_ = -1;
    // 0 while accepting; otherwise the monotonic time at which the listeners go back into epoll.
    int64_t acceptPausedUntil_ = 0;
    std::unordered_map<lobby::ConnId, int> fds_;
    // Whether EPOLLOUT is now set for the connection. It must follow what epoll was last told, or
    // Flush would skip a needed change.
    std::unordered_map<lobby::ConnId, bool> wantOut_;
    // Socket to the monotonic time of its forced close. Keyed by descriptor, because the lobby's
    // id is given up by then.
    std::unordered_map<int, int64_t> draining_;
};

} // namespace

// All or nothing: the first address that fails sets error, and the sockets opened before it are
// closed again. On success the caller gets the open descriptors.
Listeners OpenListeners(const std::vector<std::string>& addresses, uint16_t port) {
    Listeners out;
    out.port = port;
    for (const std::string& address : addresses) {
        sockaddr_storage ss{};
        socklen_t len = 0;
        if (!ParseAddress(address, ss, len, out.port)) {
            out.error = "not an IPv4 or IPv6 address: " + address;
            break;
        }
        const int fd = socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int one = 1;
        if (fd >= 0) {
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (ss.ss_family == AF_INET6)
                setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        }
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
            listen(fd, 1024) != 0) {
            out.error = "cannot listen on " + address + " port " + std::to_string(out.port) + ": " +
                        std::strerror(errno);
            if (fd >= 0)
                close(fd);
            break;
        }
        // With port 0 the system picks one for the first address. It is read back here, so that
        // the later addresses bind to the same number.
        if (out.port == 0) {
            sockaddr_storage bound{};
            socklen_t blen = sizeof bound;
            getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &blen);
            out.port = ntohs(bound.ss_family == AF_INET
                                 ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                 : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
        }
        out.fds.push_back(fd);
    }
    if (!out.error.empty()) {
        for (const int fd : out.fds)
            close(fd);
        out.fds.clear();
    }
    return out;
}

// The text under which the lobby counts connections from one place. address must point to an IPv4
// or IPv6 socket address; whatever is not AF_INET is read as IPv6.
std::string AddressKey(const void* address) {
    const auto* sa = static_cast<const sockaddr*>(address);
    char text[INET6_ADDRSTRLEN] = {};
    if (sa->sa_family == AF_INET) {
        inet_ntop(AF_INET, &static_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
        return text;
    }
    in6_addr a = static_cast<const sockaddr_in6*>(address)->sin6_addr;
    // An IPv4 peer seen through an IPv6 socket has its four bytes at the end. It gets the plain
    // IPv4 key, so both ways in count together.
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
        inet_ntop(AF_INET, &a.s6_addr[12], text, sizeof text);
        return text;
    }
    // One home or one machine gets a /64: its addresses count as one.
    std::memset(&a.s6_addr[8], 0, 8);
    inet_ntop(AF_INET6, &a, text, sizeof text);
    return std::string(text) + "/64";
}

int Serve(const std::vector<int>& listeners, lobby::Lobby& lobby) {
    // Room for every connection the lobby allows, and some.
    rlimit limit{};
    // 16384 + 2048 = 18432 descriptors. The soft limit is raised no further than the hard one, and
    // a failure is not fatal: Accept pauses when descriptors run out.
    const rlim_t wanted = lobby::kMaxConnections + 2048;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < wanted) {
        limit.rlim_cur = std::min(limit.rlim_max, wanted);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    Loop loop(listeners, lobby);
    return loop.Run();
}

void RandomBytes(std::span<uint8_t> bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        // getrandom may return fewer bytes than asked or be interrupted, so the loop goes on until
        // the span is full. Any other failure aborts, as the caller has no way to learn that the
        // bytes are not random.
        const ssize_t got = getrandom(bytes.data() + at, bytes.size() - at, 0);
        if (got > 0)
            at += static_cast<size_t>(got);
        else if (errno != EINTR)
            std::abort();
    }
}

} // namespace mofuron::lobby_server
