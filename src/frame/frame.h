// The event frame: one handler at a time, the thirteen timers and their rhythm.
// The same object runs under the simulator's virtual clock and under the window's
// monotonic clock; both only tell it what time it is. Which handler an event runs
// is not the frame's business: it is given a table of them.
#pragma once

#include "model/form.h"
#include "model/tables.h"

#include <cstdint>
#include <optional>

namespace mofuron {

class Frame {
  public:
    // Called after every handler the frame runs (for redraws and checks).
    using Observer = void (*)(void* ctx, const Form1& f, int64_t now);

    // What each event runs, with the context pointer the frame was given; an
    // empty entry runs nothing. A click reaches its entry only when the item is
    // clickable (Clickable).
    using KeyHandler = void (*)(void* ctx, Form1& f, int keyCode, int shift);
    struct Handlers {
        void (*load)(void* ctx, Form1& f) = nullptr;
        KeyHandler keyDown = nullptr;
        KeyHandler keyUp = nullptr;
        void (*click)(void* ctx, Form1& f, ItemId id) = nullptr;
        void (*tick)(void* ctx, Form1& f, TimerId id) = nullptr;
    };

    Frame(Form1& form, const Handlers& handlers, void* ctx = nullptr)
        : f_(form), handlers_(handlers), handlersCtx_(ctx) {}

    // Runs the load event at time t.
    void Start(int64_t t = 0);

    // Runs every tick due before t, each at its own due time, in due order and
    // table order among equals.
    void RunTicksBefore(int64_t t);

    // The loop could not run until t: every timer due before t (with inclusive,
    // also at t) ticks once at t, in order of its earliest missed tick; missed
    // ticks are merged, and each timer's next tick is the first of its rhythm
    // after t.
    void RunMerged(int64_t t, bool inclusive);

    // Input events at time t. Ticks due before them must already have run.
    void KeyDown(int64_t t, int keyCode, int shift);
    void KeyUp(int64_t t, int keyCode, int shift);
    bool Click(int64_t t, ItemId id); // false when refused

    // Runs fn(Form1&) as one handler at time t.
    template <class Fn>
    void Handle(int64_t t, Fn&& fn, const char* event = "handler", int arg = 0) {
        if (f_.Ended)
            return;
        event_ = event;
        arg_ = arg;
        if (t > now_)
            now_ = t;
        fn(f_);
        AfterHandler();
    }

    // The program ends without a handler (the window was closed): every timer
    // stops and nothing runs any more.
    void End();

    // The earliest due tick of a running timer, if any.
    std::optional<int64_t> NextDue() const;
    // The next due tick of the timer that sets the pace: the first in table order
    // among the running timers with the shortest interval. Any other tick falls due
    // less than one such interval before one of its ticks.
    std::optional<int64_t> PaceDue() const;

    int64_t Now() const { return now_; }
    // The event being (or last) handled: a timer's name, "key-down", an item's name...
    const char* EventName() const { return event_; }
    int EventArg() const { return arg_; }
    bool Ended() const { return f_.Ended; }

    // Checks every invariant of the game after each handler; a break is reported
    // with the time and the event, then the program aborts. On by default in
    // Debug builds.
    void SetInvariantChecks(bool on) { checks_ = on; }

    void SetObserver(Observer o, void* ctx) {
        observer_ = o;
        ctx_ = ctx;
    }

  private:
    void Key(int64_t t, KeyHandler handler, const char* event, int keyCode, int shift);
    void AfterHandler();
    [[noreturn]] void ReportBreak(const char* invariant) const;
    void RunTick(TimerId id);

    Form1& f_;
    Handlers handlers_;
    void* handlersCtx_;
    int64_t now_ = 0;
    Observer observer_ = nullptr;
    void* ctx_ = nullptr;
#ifdef MOFURON_CHECK_INVARIANTS
    bool checks_ = true;
#else
    bool checks_ = false;
#endif
    const char* event_ = "load"; // the event being handled, for break reports
    int arg_ = 0;
};

} // namespace mofuron
