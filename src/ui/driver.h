// Drives the event frame in real time: one precise single-shot timer armed for the
// next tick of the timer that sets the pace, and input events that first catch up
// with the ticks due before them. Ticks of the other timers that fall due in
// between run when the loop wakes, each at its own due time: nothing can show them
// sooner, and the loop sleeps a few times less each tick. The timer rules
// themselves are the frame's; nothing here repeats them.
#pragma once

// Hidden from moc, which cannot read the game's Japanese names.
#ifndef Q_MOC_RUN
#include "frame/frame.h"
#include "model/form.h"
#include "model/tables.h"
#endif

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

namespace mofuron::ui {

// Told of everything the driver hands the frame, after it has run: each input,
// each moment at which ticks ran (as a wake-up at that moment), and the end. Times
// are the frame's.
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
    // monotonicMs: milliseconds of a monotonic clock; by default the time since
    // this driver was made.
    explicit GameDriver(mofuron::Form1& form, std::function<int64_t()> monotonicMs = {},
                        QObject* parent = nullptr);
    // Runs other handlers than the game's (tests stand in for some of them).
    GameDriver(mofuron::Form1& form, const mofuron::Frame::Handlers& handlers, void* ctx,
               std::function<int64_t()> monotonicMs, QObject* parent = nullptr);
    ~GameDriver() override;

    void start();                   // runs the load event
    void end();                     // the window was closed: stop at once, no handler runs
    bool click(mofuron::ItemId id); // false when refused
    void keyDown(int vk, int shift);
    void keyUp(int vk, int shift);

    // One listener at a time (a recorder); nullptr for none.
    void setListener(DriverListener* listener) { listener_ = listener; }
    // While locked (a replay drives the frame itself), keys and clicks change nothing.
    void lockInput(bool locked) { inputLocked_ = locked; }

    mofuron::Form1& form() { return form_; }
    mofuron::Frame& frame() { return frame_; }

    // What the wake-up timer runs: the ticks that waited for it, each at its due
    // time, then every tick due by now, merged. Public so that a test with its own
    // clock can stand in for the timer.
    void wake();
    // The due time the wake-up timer is armed for (the pace timer's next tick);
    // nothing when no timer is on.
    std::optional<int64_t> armedFor() const {
        return wakeTimer_.isActive() ? armedFor_ : std::nullopt;
    }

    // Milliseconds until the wake-up timer fires; nothing when it is not armed.
    std::optional<int64_t> wakeIn() const {
        if (const std::optional<int64_t> at = armedFor())
            return std::max<int64_t>(*at - now(), 0);
        return std::nullopt;
    }

    // The driver's own monotonic clock in nanoseconds, on the base of the frame's
    // times (milliseconds since this driver was made).
    qint64 monotonicNs() const { return sinceStart_.nsecsElapsed(); }

  signals:
    // After every batch of handlers; input: the batch answered a key or a click
    // (else the load or ticks).
    void changed(bool input);
    void ended(); // the program has ended
    // For whoever watches the game run (tests, measurements):
    void keyArrived(bool down, int vk, int shift); // a key event, before anything runs
    void ticksDue(qint64 t, bool inclusive);       // due ticks are about to run, merged, at t
    void woke(bool ran); // the wake-up timer fired and ran something, or nothing

  private:
    int64_t now() const { return clock_(); }
    // A key event at the present time, after the ticks due before it.
    void key(bool down, int vk, int shift);
    // Runs the ticks that waited for the pace timer and fell due before t, each at
    // its own due time; true if any ran.
    bool catchUp(int64_t t);
    // Runs the ticks that waited for the pace timer (catchUp), then the ticks due
    // before t (with inclusive, a wake-up's batch, also at t), merged at t; true if
    // any ran.
    bool runDue(int64_t t, bool inclusive);
    // After a batch: re-arm or stop the wake-up timer, tell the window.
    void afterBatch(bool ran, bool input);
    void tell(DriverListener::Kind kind, int64_t t, int code = 0,
              mofuron::ItemId item = mofuron::ItemId{});

    mofuron::Form1& form_;
    mofuron::Frame frame_;
    QElapsedTimer sinceStart_;
    std::function<int64_t()> clock_;
    QTimer wakeTimer_;
    std::optional<int64_t> armedFor_;
    bool endedSent_ = false;
    DriverListener* listener_ = nullptr;
    bool inputLocked_ = false;
    bool listenerEnded_ = false;
};

} // namespace mofuron::ui
