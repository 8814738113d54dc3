// Reaches inside a network session where a test must do what no player can:
// make one side's game go apart from the other's, for desync detection.
#pragma once

#include "model/form.h"
#include "net/session.h"

namespace mofuron::net {

struct SessionProbe {
    // Changes the agreed state of this side behind the other's back; the shown
    // game is recomputed from it.
    template <class Change> static void Diverge(Session& s, Change change) {
        change(s.timeline_.agreed_);
        s.timeline_.Rollback();
    }
};

} // namespace mofuron::net
