// libFuzzer entry for the lobby: a room already made (a host, its joiner, an
// onlooker) and a stranger, then the input cut into pieces each fed to one of
// the four connections, a little later each time, their output read by the
// amount the piece says; a piece of length 0 closes its connection and opens
// it again. The same bytes go to a game's side of the lobby as if the lobby
// had said them. Nothing may crash or break a limit: every output within
// kMaxOutgoing (plus one error line), rooms and records within theirs.
#include "lobby/client.h"
#include "lobby/lobby.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace {

using namespace mofuron::lobby;

void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t counter = 0;
    Lobby lobby(
        LobbyOptions{{"192.0.2.1:3478"}, {"192.0.2.2:3478"}, "secret", [&](std::span<uint8_t> out) {
                         for (uint8_t& b : out)
                             b = ++counter;
                     }});
    Time now{1, 1700000000};
    const std::array<const char*, 4> addresses{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.1"};
    std::array<ConnId, 4> ids{};
    auto say = [&](ConnId id, std::string_view text) {
        lobby.Receive(id, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, now);
    };
    auto take = [&](ConnId id, size_t most) {
        std::string got;
        for (int i = 0; i < 4; ++i) {
            const std::string_view out = lobby.Outgoing(id);
            if (out.size() > kMaxOutgoing + kMaxLine)
                Fail("an output past its limit");
            const size_t n = std::min(out.size(), most);
            got.append(out.substr(0, n));
            lobby.Wrote(id, n);
            if (n < out.size())
                break;
        }
        if (lobby.ShouldClose(id)) {
            lobby.Closed(id, now);
            return std::string("(closed)");
        }
        return got;
    };
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = *lobby.Open(addresses[i], now);
    say(ids[0], "host 1.0\n");
    const std::string room = take(ids[0], 1000);
    const std::string code = room.substr(5, 10);
    say(ids[1], "join " + code + " 1.0\n");
    say(ids[2], "watch " + code + " 1.0\n");

    // Each piece: a byte of connection and time step, a byte of how much to
    // read, a length byte, then the bytes.
    Client client(static_cast<Role>(size > 0 ? data[0] % 3 : 0), code, "1.0");
    size_t at = 0;
    while (at + 3 <= size) {
        const size_t which = data[at] & 3;
        now.ms += (data[at] >> 2) * 97;
        now.unix = 1700000000 + now.ms / 1000;
        const size_t most = size_t{data[at + 1]} * 64 + 1;
        const size_t n = std::min<size_t>(data[at + 2], size - at - 3);
        const std::span<const uint8_t> piece(data + at + 3, n);
        at += 3 + n;
        if (n == 0) {
            lobby.Closed(ids[which], now);
            const std::optional<ConnId> id = lobby.Open(addresses[which], now);
            if (!id)
                Fail("a connection refused under every limit");
            ids[which] = *id;
            continue;
        }
        lobby.Receive(ids[which], piece, now);
        lobby.Tick(now);
        for (const ConnId id : lobby.TakeReady())
            (void)take(id, most);
        for (const ConnId id : ids)
            (void)take(id, most);

        client.Receive(piece, now.ms);
        client.Tick(now.ms);
        (void)client.TakeOutgoing();
        bool failedSeen = false;
        while (const std::optional<ClientEvent> e = client.Next()) {
            if (failedSeen)
                Fail("an event after the client failed");
            failedSeen = e->kind == ClientEvent::Kind::Failed;
        }

        const LobbyStats s = lobby.stats();
        if (s.rooms > kMaxRooms || s.connections > ids.size() ||
            s.recordBytes > s.rooms * kMaxRecordBytes || s.onlookers > s.connections)
            Fail("a limit broken");
    }
    return 0;
}
