#include "net/clock.h"

#include <algorithm>

namespace mofuron::net {

namespace {

// The joiner's clock runs at most this much fast or slow while it catches up
// with the host's: 20 microseconds a millisecond, 2 %.
constexpr int64_t kSlewUsPerMs = 20;
// Round trips kept for the clock estimate; the fastest of them is trusted.
constexpr size_t kSamples = 32;
// Round trips kept for the run-ahead: 16 pings, 4 s.
constexpr size_t kRoundTrips = 16;
// How far the joiner moves its clock to balance the two sides' leads, at most.
constexpr int64_t kMaxBalanceUs = 100'000;

int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

SessionClock::SessionClock(int64_t mono) : localBase_(mono), lastMono_(mono) {}

void SessionClock::Start(int64_t mono, int64_t startAt) {
    started_ = true;
    offsetUs_ = (startAt - mono) * 1000;
    targetOffsetUs_ = offsetUs_;
    lastMono_ = mono;
    lastNow_ = startAt;
}

int64_t SessionClock::Now(int64_t mono) {
    if (!started_)
        return std::max<int64_t>(0, mono - localBase_);
    const int64_t elapsed = mono - lastMono_;
    if (elapsed > 0) {
        const int64_t step = elapsed * kSlewUsPerMs;
        offsetUs_ += std::clamp(targetOffsetUs_ - offsetUs_, -step, step);
        lastMono_ = mono;
    }
    lastNow_ = std::max(lastNow_, FloorDiv(mono * 1000 + offsetUs_, 1000));
    return lastNow_;
}

int64_t SessionClock::MonoOf(int64_t t) const {
    if (!started_)
        return t + localBase_;
    return FloorDiv(t * 1000 - offsetUs_ + 999, 1000);
}

void SessionClock::Sample(int64_t mono, int64_t rtt, int64_t hostTime) {
    // Where the host's clock stands now, seen from ours: its reading plus half
    // the round trip. The fastest round trip of the last few says it best.
    samples_.push_back({rtt, hostTime * 1000 + rtt * 500 - mono * 1000});
    if (samples_.size() > kSamples)
        samples_.pop_front();
    const Reading best =
        *std::min_element(samples_.begin(), samples_.end(),
                          [](const Reading& a, const Reading& b) { return a.rtt < b.rtt; });
    bestOffsetUs_ = best.offsetUs;
    targetOffsetUs_ = bestOffsetUs_ + balanceUs_;
}

void SessionClock::Balance(int64_t us) {
    balanceUs_ = std::clamp(us, -kMaxBalanceUs, kMaxBalanceUs);
    if (!samples_.empty())
        targetOffsetUs_ = bestOffsetUs_ + balanceUs_;
}

void SessionClock::RoundTrip(int64_t rtt) {
    roundTrips_.push_back(rtt);
    if (roundTrips_.size() > kRoundTrips)
        roundTrips_.pop_front();
}

int64_t SessionClock::RecentRoundTrip() const {
    if (roundTrips_.empty())
        return -1;
    return *std::max_element(roundTrips_.begin(), roundTrips_.end());
}

double SessionClock::Error() const {
    return static_cast<double>(targetOffsetUs_ - offsetUs_) / 1000.0;
}

} // namespace mofuron::net
