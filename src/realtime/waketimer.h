// Wakes the event loop once, at a moment of a clock. On the system's clock it is a
// timerfd the loop watches, armed for the very microsecond the clock's whole
// millisecond begins: Qt's timers count whole milliseconds from when they are
// started, which makes a wake-up up to a millisecond late. On a test's own clock,
// or without timerfd, it is a Qt timer.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>

class QSocketNotifier;

namespace mofuron::ui {

class WakeTimer : public QObject {
    Q_OBJECT
  public:
    // steady: the times given are the system's monotonic milliseconds (SteadyMs);
    // else they are of a clock of the caller's.
    explicit WakeTimer(bool steady, QObject* parent = nullptr);
    ~WakeTimer() override;

    // Fires once when the clock reads atMs; nowMs is its reading now. A moment
    // too far off to name in nanoseconds is never.
    void arm(int64_t atMs, int64_t nowMs);
    void stop();
    bool isActive() const { return qtTimer_.isActive() || fdArmed_; }

  signals:
    void fired();

  private:
    QTimer qtTimer_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    bool fdArmed_ = false;
};

} // namespace mofuron::ui
