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

    // Which due ticks a call of RunDue runs: those due before t, or also those
    // due at exactly t.
    enum class Until : uint8_t { Before, Through };
    // How they run. OnTime: each at its own due time, in due order, table order
    // among equals; a timer runs every tick it has missed. Merged: all at t, the
    // loop could not run sooner: each timer ticks once, in order of its earliest
    // missed tick, and its next tick is the first of its rhythm after t.
    enum class Ticks : uint8_t { OnTime, Merged };

    // The one way due ticks run. A plain script's line at t runs
    // (t, Before, OnTime) first; a stall from t to e runs (e, Before, Merged); a
    // recording's wake-up at t (t, Through, Merged), and its input at t
    // (t, Before, Merged). The frame's time is at least t afterwards.
    void RunDue(int64_t t, Until until, Ticks ticks);

    // Puts the frame's time back to t. The caller has put the form back to a
    // state it held at t (a copy taken then); the frame keeps nothing else.
    void Rewind(int64_t t) { now_ = t; }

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
    void RunOnTime(int64_t t, bool through);
    void RunMerged(int64_t t, bool through);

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
