// libFuzzer entry for network messages: the bytes are decoded as one message
// (what decodes must encode back to the very same bytes), then cut into
// messages for a host or a joiner whose session has started (or, now and then,
// a joiner still knocking), told a little later each time.
// Nothing the other side sends may crash the game or break an invariant, nor
// make the game run past the limits: the agreed game never further than
// kMaxAheadMs past the session clock, nor more inputs recorded than the rate
// allows.
#include "frame/frame.h"
#include "game/wiring.h"
#include "net/codec.h"
#include "net/session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mofuron;
    const std::span<const uint8_t> bytes(data, size);
    const net::Message m = net::Decode(bytes);
    if (!std::holds_alternative<net::Malformed>(m)) {
        const std::vector<uint8_t> again = net::Encode(m);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) {
            std::fprintf(stderr, "a decoded message encodes differently\n");
            std::abort();
        }
    }

    Form1 form;
    Frame frame(form, GameHandlers());
    frame.SetInvariantChecks(true);
    net::SessionOptions options;
    options.gameVersion = "fuzz";
    // The first byte's low bit picks the side under attack; its session has
    // started, as a host that welcomed a joiner or a joiner that was welcomed.
    // The second bit keeps a joiner knocking: the handshake is fuzzed too.
    const bool joiner = size > 0 && (data[0] & 1);
    const bool knocking = joiner && (data[0] & 2);
    net::Session side(joiner ? net::Role::Joiner : net::Role::Host, form, frame, options, 0);
    if (joiner) {
        side.Connected(1);
        if (!knocking)
            side.Receive(1, net::Encode(net::Welcome{net::kProtocolVersion, "fuzz", 1}));
    } else {
        side.Receive(1, net::Encode(net::Hello{net::kProtocolVersion, "fuzz", 0}));
    }
    // Each piece: a length byte, a time step byte, then the message.
    int64_t mono = 1;
    int64_t sessionTime = side.Now(mono);
    int64_t lines = 0;
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t n = std::min<size_t>(data[at], size - at - 2);
        mono += data[at + 1];
        side.Receive(mono, bytes.subspan(at + 2, n));
        side.Poll(mono);
        side.KeyDown(mono, 37);
        (void)side.TakeOutgoing();
        const std::string record = side.TakeRecord();
        lines += static_cast<int64_t>(std::count(record.begin(), record.end(), '\n'));
        // Whatever arrives, the session clock never runs back.
        const int64_t now = side.Now(mono);
        if (now < sessionTime) {
            std::fprintf(stderr, "the session clock ran back\n");
            std::abort();
        }
        sessionTime = now;
        if (side.agreedTime() > now + net::kMaxAheadMs) {
            std::fprintf(stderr, "the agreed game ran past the limit\n");
            std::abort();
        }
        // Our own key-downs and the other side's inputs, at their rate.
        const auto allowed =
            static_cast<int64_t>(net::kMaxInputsPerSecond) * ((now + net::kMaxAheadMs) / 1000 + 2) +
            side.stats().inputsSent + 1;
        if (lines > allowed) {
            std::fprintf(stderr, "more inputs recorded than the limits allow\n");
            std::abort();
        }
        at += 2 + n;
    }
    return 0;
}
