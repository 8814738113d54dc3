// Reaches inside a network session where a test must do what no player can:
// make one side's game go apart from the other's, for desync detection, and
// see the inputs it made that were never acknowledged.
#pragma once

#include "model/form.h"
#include "net/session.h"

#include <cstdint>
#include <deque>

namespace mofuron::net {

struct SessionProbe {
    // Changes the agreed state of this side behind the other's back; the shown
    // game is recomputed from it.
    template <class Change> static void Diverge(Session& s, Change change) {
        change(s.timeline_.agreed_);
        s.timeline_.Rollback();
    }
    // The inputs not yet acknowledged, the first numbered firstUnacked.
    static const std::deque<Input>& Unacked(const Session& s) { return s.unacked_; }
    static uint32_t FirstUnacked(const Session& s) { return s.peerAck_ + 1; }
};

} // namespace mofuron::net
