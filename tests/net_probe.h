// Reaches inside a network session where a test must do what no player can:
// make one side's game go apart from the other's, for desync detection.
#pragma once

#include "model/form.h"
#include "net/session.h"

namespace mofuron::net {

struct SessionProbe {
    // Changes the agreed and shown states of this side behind the other's back.
    template <class Change> static void Diverge(Session& s, Change change) {
        change(s.agreed_);
        change(s.shown_);
    }
};

} // namespace mofuron::net
