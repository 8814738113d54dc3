// A session's clock: the game's time read off this side's monotonic clock. A
// local game's clock starts at its creation; a session's clock is set when the
// session starts, and the joiner's then follows the host's, estimated from
// round trips, changing its pace by at most 2 % and never running back.
#pragma once

#include <cstdint>
#include <deque>

namespace mofuron::net {

class SessionClock {
  public:
    // A local game's clock reads 0 at mono.
    explicit SessionClock(int64_t mono);

    // The session's clock reads startAt at mono, from now on for good.
    void Start(int64_t mono, int64_t startAt);
    bool started() const { return started_; }

    // The game's time at mono (never earlier than a reading before it).
    int64_t Now(int64_t mono);
    // The monotonic time at which the game's clock reads t.
    int64_t MonoOf(int64_t t) const;
    // The monotonic time of the latest reading in a session.
    int64_t lastMono() const { return lastMono_; }

    // The joiner's estimate of the host's clock: the host's session time read
    // when it answered a ping sent a round trip before mono.
    void Sample(int64_t mono, int64_t rtt, int64_t hostTime);
    // How far this clock still is from the estimate, in ms.
    double Error() const;
    // The joiner keeps this far ahead of its estimate of the host's clock (in
    // microseconds, limited), so that neither side runs further ahead of what
    // it has heard than the other: a slower side slows the other by a fraction
    // of a tick at a time, instead of stopping it.
    void Balance(int64_t us);
    int64_t balance() const { return balanceUs_; }

    // Round trips measured, for how far the shown game may run ahead.
    void RoundTrip(int64_t rtt);
    // The longest of the recent round trips (its jitter included); -1 before any.
    int64_t RecentRoundTrip() const;

  private:
    // Local games: mono - localBase_. In and after a session: mono + offsetUs_ /
    // 1000, never going back.
    bool started_ = false;
    int64_t localBase_ = 0;
    int64_t offsetUs_ = 0;
    int64_t targetOffsetUs_ = 0;
    int64_t lastMono_ = 0;
    int64_t lastNow_ = 0;
    struct Reading {
        int64_t rtt;
        int64_t offsetUs;
    };
    std::deque<Reading> samples_;
    int64_t bestOffsetUs_ = 0;
    int64_t balanceUs_ = 0;
    std::deque<int64_t> roundTrips_;
};

} // namespace mofuron::net
