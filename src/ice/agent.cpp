// The ICE module: a libnice agent on a GLib context of its own, run by a
// worker thread, so that STUN checks, TURN refreshes and floods never run on
// the caller's thread (nor need its loop to be GLib's). What the agent finds
// and what arrives waits in bounded queues behind one mutex; an eventfd wakes
// the caller. The agent's signals may come on either thread (libnice emits
// them where its lock is let go), so their handlers only queue.
#include "ice/factory.h"
#include "ice/ice.h"

#include <nice/agent.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <sys/eventfd.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace mofuron::ice {
namespace {

constexpr guint kComponent = 1;
// The events one agent can make: its credentials, each candidate, the end of
// gathering, an outcome and a later failure; a few more for slack.
constexpr size_t kMaxQueuedEvents = kMaxCandidates + 8;
// How long an ending pipe waits for its relays to take back their allocations.
constexpr guint kCloseMs = 300;
const char* const kNoPath = "相手への経路が見つかりません";

// "192.0.2.1:3478" or "[2001:db8::1]:3478": an address (never a name) and a port.
struct HostPort {
    std::string host;
    guint port = 0;
    int family = 0; // 4 or 6
};

std::optional<HostPort> SplitAddress(const std::string& text) {
    std::string host, port;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const size_t colon = text.find(':');
        if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos)
            return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (port.empty() || port.size() > 5)
        return std::nullopt;
    guint value = 0;
    for (char c : port) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<guint>(c - '0');
    }
    NiceAddress address;
    nice_address_init(&address);
    if (value == 0 || value > 65535 || !nice_address_set_from_string(&address, host.c_str()))
        return std::nullopt;
    return HostPort{host, value, nice_address_ip_version(&address)};
}

// An SDP candidate line as the peer's agent writes it, checked before libnice's
// parser sees it (which trusts its fields to be there): printable ASCII, fields
// separated by one space, "a=candidate:FOUNDATION COMPONENT UDP PRIORITY
// ADDRESS PORT typ TYPE", then name and value pairs; the numbers in digits.
bool LooksLikeCandidate(const std::string& line) {
    static constexpr char kStart[] = "a=candidate:";
    if (line.size() > kMaxCandidateLine || line.compare(0, sizeof kStart - 1, kStart) != 0)
        return false;
    std::vector<std::string> fields;
    size_t at = sizeof kStart - 1;
    while (true) {
        const size_t space = line.find(' ', at);
        fields.push_back(line.substr(at, space - at));
        if (fields.back().empty())
            return false;
        for (char c : fields.back())
            if (c <= 0x20 || c > 0x7e)
                return false;
        if (space == std::string::npos)
            break;
        at = space + 1;
    }
    auto digits = [](const std::string& f) {
        return f.size() <= 10 && f.find_first_not_of("0123456789") == std::string::npos;
    };
    // Only UDP is taken (no ICE over TCP), and libnice's parser would take a TCP
    // line without its "tcptype" badly.
    return fields.size() >= 8 && fields.size() % 2 == 0 && digits(fields[1]) &&
           (fields[2] == "UDP" || fields[2] == "udp") && digits(fields[3]) && digits(fields[5]) &&
           fields[6] == "typ";
}

class NicePipe final : public Pipe {
  public:
    NicePipe() = default;
    NicePipe(const NicePipe&) = delete;
    NicePipe& operator=(const NicePipe&) = delete;
    ~NicePipe() override { Stop(); }

    bool Start(const Config& config, std::string& error);

    bool Send(const net::Endpoint&, std::span<const uint8_t> bytes) override {
        if (!connected_.load())
            return false;
        const gint sent =
            nice_agent_send(agent_, stream_, kComponent, static_cast<guint>(bytes.size()),
                            reinterpret_cast<const gchar*>(bytes.data()));
        if (sent < 0 || static_cast<size_t>(sent) != bytes.size())
            return false;
        std::lock_guard lock(mutex_);
        ++stats_.datagramsOut;
        return true;
    }

    std::optional<net::Arrival> Receive(std::span<uint8_t> buffer) override {
        std::lock_guard lock(mutex_);
        if (arrivals_.empty())
            return std::nullopt;
        const Held& d = arrivals_.front();
        std::copy_n(d.bytes.begin(), std::min(d.bytes.size(), buffer.size()), buffer.begin());
        const net::Arrival a{kPeer, d.size};
        arrivals_.pop_front();
        ClearWakeWhenEmpty();
        return a;
    }

    int wakeFd() const override { return wakeFd_; }

    std::optional<Event> NextEvent() override {
        std::lock_guard lock(mutex_);
        if (events_.empty())
            return std::nullopt;
        Event e = std::move(events_.front());
        events_.pop_front();
        ClearWakeWhenEmpty();
        return e;
    }

    void SetRemoteCredentials(const std::string& ufrag, const std::string& password) override {
        // ICE's ufrag and password are short printable strings; anything else
        // cannot come from an honest peer.
        auto fits = [](const std::string& s) {
            if (s.empty() || s.size() > 256)
                return false;
            for (char c : s)
                if (c <= 0x20 || c > 0x7e)
                    return false;
            return true;
        };
        if (fits(ufrag) && fits(password))
            nice_agent_set_remote_credentials(agent_, stream_, ufrag.c_str(), password.c_str());
    }

    bool AddRemoteCandidate(const std::string& sdpLine) override {
        if (remoteCandidates_ >= kMaxCandidates || !LooksLikeCandidate(sdpLine))
            return false;
        NiceCandidate* c = nice_agent_parse_remote_candidate_sdp(agent_, stream_, sdpLine.c_str());
        if (c == nullptr)
            return false;
        bool taken = false;
        if (c->component_id == kComponent && c->transport == NICE_CANDIDATE_TRANSPORT_UDP) {
            GSList one{c, nullptr};
            taken = nice_agent_set_remote_candidates(agent_, stream_, kComponent, &one) > 0;
        }
        nice_candidate_free(c);
        if (taken)
            ++remoteCandidates_;
        return taken;
    }

    void RemoteCandidatesDone() override {
        nice_agent_peer_candidate_gathering_done(agent_, stream_);
    }

    Stats stats() const override {
        std::lock_guard lock(mutex_);
        return stats_;
    }

  private:
    static void OnCandidate(NiceAgent* agent, NiceCandidate* c, gpointer self);
    static void OnGatheringDone(NiceAgent*, guint, gpointer self) {
        static_cast<NicePipe*>(self)->Push({Event::Kind::GatheringDone, {}, {}, false});
    }
    static void OnState(NiceAgent* agent, guint stream, guint component, guint state,
                        gpointer self);
    static void OnReceive(NiceAgent*, guint, guint, guint size, gchar* bytes, gpointer self);
    static void Closed(GObject*, GAsyncResult*, gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
    }
    static gboolean Quit(gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }

    void Run();
    void Stop();
    void Push(Event e) {
        {
            std::lock_guard lock(mutex_);
            if (events_.size() >= kMaxQueuedEvents)
                return;
            events_.push_back(std::move(e));
        }
        Wake();
    }
    void Wake() {
        const uint64_t one = 1;
        while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    // With mutex_ held. The eventfd is readable while anything waits, as a
    // socket is while a datagram does: the caller may take a little per wake
    // and is woken again for the rest. A Wake racing this one only makes a
    // wake that finds nothing.
    void ClearWakeWhenEmpty() {
        if (!arrivals_.empty() || !events_.empty())
            return;
        uint64_t count;
        while (read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    NiceAgent* agent_ = nullptr;
    guint stream_ = 0;
    int wakeFd_ = -1;
    std::thread worker_;
    std::atomic<bool> connected_{false};
    size_t remoteCandidates_ = 0; // the caller's thread only

    mutable std::mutex mutex_;
    std::deque<Event> events_;
    // An arrival keeps at most kMaxHeldBytes of itself and its whole length, so
    // that the queue's bound is in bytes too: the link refuses longer ones anyway.
    struct Held {
        std::vector<uint8_t> bytes;
        size_t size;
    };
    std::deque<Held> arrivals_;
    Stats stats_;
    size_t localCandidates_ = 0;
    bool toldConnected_ = false;
    bool toldFailed_ = false;
};

bool NicePipe::Start(const Config& config, std::string& error) {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        error = "ICE: eventfd が使えません";
        return false;
    }
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    agent_ =
        nice_agent_new_full(context_, NICE_COMPATIBILITY_RFC5245, NICE_AGENT_OPTION_ICE_TRICKLE);
    // UPnP would change the player's router behind their back; ICE over TCP
    // is not offered (TURN over TCP is, for networks that block UDP).
    g_object_set(agent_, "upnp", FALSE, "controlling-mode", config.controlling ? TRUE : FALSE,
                 "ice-tcp", FALSE, "force-relay", config.relayOnly ? TRUE : FALSE, nullptr);

    // The agent takes one STUN server: the first IPv4 one (IPv6 homes seldom
    // sit behind NAT), else the first.
    std::optional<HostPort> stun;
    for (const std::string& s : config.stun) {
        std::optional<HostPort> a = SplitAddress(s);
        if (a && (!stun || (stun->family != 4 && a->family == 4)))
            stun = a;
    }
    if (stun)
        g_object_set(agent_, "stun-server", stun->host.c_str(), "stun-server-port", stun->port,
                     nullptr);
    for (const std::string& local : config.localAddresses) {
        NiceAddress a;
        nice_address_init(&a);
        if (nice_address_set_from_string(&a, local.c_str()))
            nice_agent_add_local_address(agent_, &a);
    }

    stream_ = nice_agent_add_stream(agent_, 1);
    if (stream_ == 0) {
        error = "ICE: ストリームを作れません";
        return false;
    }
    for (const TurnServer& t : config.turn) {
        std::optional<HostPort> a = SplitAddress(t.address);
        if (!a)
            continue;
        for (NiceRelayType type : {NICE_RELAY_TYPE_TURN_UDP, NICE_RELAY_TYPE_TURN_TCP})
            nice_agent_set_relay_info(agent_, stream_, kComponent, a->host.c_str(), a->port,
                                      t.username.c_str(), t.password.c_str(), type);
    }

    g_signal_connect(agent_, "new-candidate-full", G_CALLBACK(OnCandidate), this);
    g_signal_connect(agent_, "candidate-gathering-done", G_CALLBACK(OnGatheringDone), this);
    g_signal_connect(agent_, "component-state-changed", G_CALLBACK(OnState), this);
    nice_agent_attach_recv(agent_, stream_, kComponent, context_, OnReceive, this);

    gchar* ufrag = nullptr;
    gchar* password = nullptr;
    if (!nice_agent_get_local_credentials(agent_, stream_, &ufrag, &password)) {
        error = "ICE: 認証情報を作れません";
        return false;
    }
    Push({Event::Kind::Credentials, ufrag, password, false});
    g_free(ufrag);
    g_free(password);

    worker_ = std::thread([this] { Run(); });
    return true;
}

void NicePipe::Run() {
    g_main_context_push_thread_default(context_);
    if (!nice_agent_gather_candidates(agent_, stream_))
        Push({Event::Kind::Failed, "ICE: 候補を集められません", {}, false});
    g_main_loop_run(loop_);
    // The agent goes on its own thread, its signals first. Its TURN
    // allocations are given back to the relays (for a short while at most, and
    // still receiving, for their answers), so that a relay need not wait for
    // them to expire.
    g_signal_handlers_disconnect_by_data(agent_, this);
    nice_agent_close_async(agent_, Closed, loop_);
    GSource* giveUp = g_timeout_source_new(kCloseMs);
    g_source_set_callback(giveUp, Quit, loop_, nullptr);
    g_source_attach(giveUp, context_);
    g_main_loop_run(loop_);
    g_source_destroy(giveUp);
    g_source_unref(giveUp);
    nice_agent_attach_recv(agent_, stream_, kComponent, context_, nullptr, nullptr);
    g_object_unref(agent_);
    agent_ = nullptr;
    // What the agent left ready runs, a bounded number of turns.
    for (int turn = 0; turn < 1000 && g_main_context_iteration(context_, FALSE); ++turn) {
    }
    g_main_context_pop_thread_default(context_);
}

void NicePipe::Stop() {
    if (worker_.joinable()) {
        // Through the context, so that a quit before the loop has started
        // still ends it.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(quit, Quit, loop_, nullptr);
        g_source_attach(quit, context_);
        g_source_unref(quit);
        worker_.join();
    } else if (agent_ != nullptr) {
        g_object_unref(agent_);
    }
    if (loop_ != nullptr)
        g_main_loop_unref(loop_);
    if (context_ != nullptr)
        g_main_context_unref(context_);
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

void NicePipe::OnCandidate(NiceAgent* agent, NiceCandidate* c, gpointer self) {
    auto* pipe = static_cast<NicePipe*>(self);
    {
        std::lock_guard lock(pipe->mutex_);
        if (pipe->localCandidates_ >= kMaxCandidates)
            return;
        ++pipe->localCandidates_;
    }
    gchar* line = nice_agent_generate_local_candidate_sdp(agent, c);
    if (line == nullptr)
        return;
    pipe->Push({Event::Kind::Candidate, line, {}, false});
    g_free(line);
}

// libnice ranks a relayed candidate by the transport to its TURN server: type
// preference 30 over UDP, lower over TCP. Nothing else it shows tells them apart.
bool RelayedOverTcp(const NiceCandidate& local) {
    return (local.priority >> 24) < 30;
}

std::string PathText(const NiceCandidate& local, const NiceCandidate& remote, bool& relayed) {
    relayed =
        local.type == NICE_CANDIDATE_TYPE_RELAYED || remote.type == NICE_CANDIDATE_TYPE_RELAYED;
    const std::string family = nice_address_ip_version(&remote.addr) == 6 ? "IPv6" : "IPv4";
    if (local.type == NICE_CANDIDATE_TYPE_RELAYED)
        return family + " relayed over " + (RelayedOverTcp(local) ? "TCP" : "UDP");
    if (relayed)
        return family + " relayed by the peer's server";
    // A peer-reflexive remote may only be a candidate still on its way (trickled),
    // so only our own mapped address, or the peer's from STUN, says NAT.
    const bool nat = local.type != NICE_CANDIDATE_TYPE_HOST ||
                     remote.type == NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE;
    return family + " direct" + (nat ? " through NAT" : "");
}

void NicePipe::OnState(NiceAgent* agent, guint stream, guint, guint state, gpointer self) {
    auto* pipe = static_cast<NicePipe*>(self);
    if (state == NICE_COMPONENT_STATE_CONNECTED || state == NICE_COMPONENT_STATE_READY) {
        NiceCandidate* local = nullptr;
        NiceCandidate* remote = nullptr;
        if (!nice_agent_get_selected_pair(agent, stream, kComponent, &local, &remote))
            return;
        bool relayed = false;
        std::string text = PathText(*local, *remote, relayed);
        {
            std::lock_guard lock(pipe->mutex_);
            if (pipe->toldConnected_ || pipe->toldFailed_)
                return;
            pipe->toldConnected_ = true;
        }
        pipe->connected_.store(true);
        pipe->Push({Event::Kind::Connected, std::move(text), {}, relayed});
    } else if (state == NICE_COMPONENT_STATE_FAILED) {
        pipe->connected_.store(false);
        {
            std::lock_guard lock(pipe->mutex_);
            if (pipe->toldFailed_)
                return;
            pipe->toldFailed_ = true;
        }
        pipe->Push({Event::Kind::Failed, kNoPath, {}, false});
    }
}

void NicePipe::OnReceive(NiceAgent*, guint, guint, guint size, gchar* bytes, gpointer self) {
    auto* pipe = static_cast<NicePipe*>(self);
    {
        std::lock_guard lock(pipe->mutex_);
        if (pipe->arrivals_.size() >= kMaxQueuedArrivals) {
            ++pipe->stats_.dropped;
            return;
        }
        const auto* b = reinterpret_cast<const uint8_t*>(bytes);
        pipe->arrivals_.push_back({{b, b + std::min<size_t>(size, kMaxHeldBytes)}, size});
        ++pipe->stats_.datagramsIn;
    }
    pipe->Wake();
}

} // namespace
} // namespace mofuron::ice

extern "C" __attribute__((visibility("default"))) mofuron::ice::Pipe*
mofuron_ice_open_1(const mofuron::ice::Config* config, std::string* error) {
    auto pipe = std::make_unique<mofuron::ice::NicePipe>();
    if (!pipe->Start(*config, *error))
        return nullptr;
    return pipe.release();
}
static_assert(std::is_same_v<decltype(&mofuron_ice_open_1), MofuronIceFactory>);
