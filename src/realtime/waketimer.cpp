#include "realtime/waketimer.h"

#include <QSocketNotifier>

#include <algorithm>
#include <climits>
#include <sys/timerfd.h>
#include <unistd.h>

namespace mofuron::ui {

WakeTimer::WakeTimer(bool steady, QObject* parent) : QObject(parent) {
    if (steady)
        fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            uint64_t expirations = 0;
            [[maybe_unused]] const ssize_t n = ::read(fd_, &expirations, sizeof expirations);
            fdArmed_ = false;
            emit fired();
        });
    }
    qtTimer_.setSingleShot(true);
    qtTimer_.setTimerType(Qt::PreciseTimer);
    connect(&qtTimer_, &QTimer::timeout, this, &WakeTimer::fired);
}

WakeTimer::~WakeTimer() {
    delete notifier_;
    if (fd_ >= 0)
        ::close(fd_);
}

void WakeTimer::arm(int64_t atMs, int64_t nowMs) {
    stop();
    // A moment past what the clock can name in nanoseconds never comes: nothing
    // is armed, rather than a timer for an overflowed, long-gone moment.
    if (atMs > INT64_MAX / 1'000'000)
        return;
    if (fd_ >= 0) {
        // The moment the system's clock reads atMs (SteadyMs floors).
        const int64_t at = std::max<int64_t>(atMs * 1'000'000, 1);
        itimerspec when{};
        when.it_value.tv_sec = static_cast<time_t>(at / 1'000'000'000);
        when.it_value.tv_nsec = static_cast<long>(at % 1'000'000'000);
        if (::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &when, nullptr) == 0) {
            fdArmed_ = true;
            return;
        }
    }
    qtTimer_.start(static_cast<int>(std::clamp<int64_t>(atMs - nowMs, 0, INT_MAX)));
}

void WakeTimer::stop() {
    qtTimer_.stop();
    if (fdArmed_) {
        const itimerspec never{};
        ::timerfd_settime(fd_, 0, &never, nullptr);
        fdArmed_ = false;
    }
}

} // namespace mofuron::ui
