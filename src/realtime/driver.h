// Drives the event frame in real time: one precise single-shot timer armed for the
// earliest due tick of any timer, and input events that first run the ticks due
// before them. How late ticks run (merged, or each on time) and what the clock is
// are the driver's parameters; the timer rules themselves are the frame's.
#pragma once

// moc cannot parse the game's Japanese names.
#ifndef Q_MOC_RUN
#include "frame/frame.h"
#include "model/form.h"
#include "model/tables.h"
#endif

#include "realtime/clock.h"
#include "realtime/waketimer.h"

#include <QObject>

#include <cstdint>
#include <optional>

namespace mofuron::ui {

// Told of everything the driver hands the frame, after it has run: each input,
// each moment at which the loop woke and ran ticks, and the end. Times are the
// frame's.
class DriverListener {
  public:
    enum class Kind { KeyDown, KeyUp, Click, Wake, End };
    struct Event {
        Kind kind;
        int64_t t;
        int code = 0;                             // the key code
        mofuron::ItemId item = mofuron::ItemId{}; // the item clicked (refused or not)
    };
    virtual ~DriverListener() = default;
    virtual void handed(const Event& e) = 0;
};

class GameDriver : public QObject {
    Q_OBJECT

  public:
    using Ticks = mofuron::Frame::Ticks;

    // clock: by default the system's monotonic clock; the frame's time is its
    // reading less its reading at the load. ticks: how ticks the loop could not
    // run on time run when it wakes (a local game merges them, as a stall does).
    explicit GameDriver(mofuron::Form1& form, MsClock clock = {}, Ticks ticks = Ticks::Merged,
                        QObject* parent = nullptr);
    // Runs other handlers than the game's (tests stand in for some of them).
    GameDriver(mofuron::Form1& form, const mofuron::Frame::Handlers& handlers, void* ctx,
               MsClock clock, Ticks ticks = Ticks::Merged, QObject* parent = nullptr);
    ~GameDriver() override;

    void start();                   // runs the load event
    void end();                     // the window was closed: stop at once, no handler runs
    bool click(mofuron::ItemId id); // false when refused
    void keyDown(int vk, int shift);
    void keyUp(int vk, int shift);

    // One listener at a time (a recorder); nullptr for none.
    void setListener(DriverListener* listener) { listener_ = listener; }

    mofuron::Form1& form() { return form_; }
    const mofuron::Form1& form() const { return form_; }
    mofuron::Frame& frame() { return frame_; }
    // The frame's time now.
    int64_t now() const { return clock_() - base_; }
    // The system's monotonic clock in nanoseconds on the base of the frame's times
    // (for whoever measures a driver on the system's clock).
    int64_t monotonicNs() const { return SteadyNs() - base_ * 1'000'000; }

    // What the wake-up timer runs: every tick due by now. Public so that a test
    // with its own clock can stand in for the timer.
    void wake();
    // The due time the wake-up timer is armed for; nothing when no timer is on.
    std::optional<int64_t> armedFor() const {
        return wakeTimer_.isActive() ? armedFor_ : std::nullopt;
    }

  signals:
    // After every batch of handlers that ran something.
    void changed();
    void ended(); // the program has ended
    // For whoever watches the game run (tests, measurements):
    void keyArrived(bool down, int vk, int shift); // a key event, before anything runs
    void ticksDue(qint64 t, bool through);         // due ticks are about to run, at t
    void woke(bool ran); // the wake-up timer fired and ran something, or nothing

  private:
    // A key event at the present time, after the ticks due before it.
    void key(bool down, int vk, int shift);
    // Runs the ticks due before t (or through t); true if any ran.
    bool runDue(int64_t t, mofuron::Frame::Until until);
    // After a batch: re-arm or stop the wake-up timer, tell the window.
    void afterBatch(bool ran);
    void disarm();
    void tell(DriverListener::Kind kind, int64_t t, int code = 0,
              mofuron::ItemId item = mofuron::ItemId{});

    mofuron::Form1& form_;
    mofuron::Frame frame_;
    MsClock clock_;
    int64_t base_ = 0; // the clock's reading at the load
    Ticks ticks_;
    // On the system's clock it wakes the loop to the microsecond of a tick's due
    // time.
    WakeTimer wakeTimer_;
    std::optional<int64_t> armedFor_;
    bool endedSent_ = false;
    DriverListener* listener_ = nullptr;
    bool listenerEnded_ = false;
};

} // namespace mofuron::ui
