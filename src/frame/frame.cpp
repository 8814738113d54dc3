/*
 * Runs handlers one at a time against the form and keeps the clock they see. Ticks, keys and
 * clicks set the time and event name, call an entry of the handler table and end in AfterHandler,
 * which gives restarted timers their due times, stops them all once the game has ended, then
 * checks and notifies. Due times live in the form's timers, so a handler steers later ticks just
 * by switching timers.
 */
#include "frame/frame.h"

#include "model/invariants.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace mofuron {

void Frame::AfterHandler() {
    // A timer switched on from off (or off and on) during the handler starts a
    // fresh interval from this moment.
    for (const auto& e : Timers()) {
        Timer& t = f_.*e.timer;
        if (t.fresh())
            t.startRhythm(now_ + t.Interval);
    }
    // Comes before the check and the observer, so both see an ended game with its timers already
    // stopped.
    if (f_.Ended) {
        for (const auto& e : Timers())
            (f_.*e.timer).SetEnabled(false);
    }
    if (checks_) {
        if (const char* broken = BrokenInvariant(f_))
            ReportBreak(broken);
    }
    if (observer_)
        observer_(ctx_, f_, now_);
}

void Frame::ReportBreak(const char* invariant) const {
    std::fprintf(stderr, "invariant broken at t=%lld after %s %d: %s\n",
                 static_cast<long long>(now_), event_, arg_, invariant);
    std::abort();
}

void Frame::RunTick(TimerId id) {
    // Set before the handler runs, so a broken invariant is reported under the right event. The id
    // indexes Timers(), whose order must match the enum.
    event_ = Timers()[static_cast<size_t>(id)].name;
    arg_ = 0;
    if (handlers_.tick)
        handlers_.tick(handlersCtx_, f_, id);
    AfterHandler();
}

void Frame::Start(int64_t t) {
    now_ = t;
    if (handlers_.load)
        handlers_.load(handlersCtx_, f_);
    AfterHandler();
}

void Frame::RunDue(int64_t t, Until until, Ticks ticks) {
    const bool through = until == Until::Through;
    if (ticks == Ticks::OnTime)
        RunOnTime(t, through);
    else
        RunMerged(t, through);
}

// Searches all timers again after each tick, because the handler may have stopped, started or
// restarted any of them.
void Frame::RunOnTime(int64_t t, bool through) {
    while (!f_.Ended) {
        const TimerEntry* next = nullptr;
        for (const auto& e : Timers()) {
            const Timer& tm = f_.*e.timer;
            // The strict comparison between due times keeps the earlier table entry when two are
            // equal.
            if (tm.Enabled() == True && (tm.due() < t || (through && tm.due() == t)) &&
                (!next || tm.due() < (f_.*next->timer).due()))
                next = &e;
        }
        if (!next)
            break;
        Timer& tm = f_.*next->timer;
        now_ = tm.due();
        // Moved on before the handler runs, so a restart inside it has the last word. Due at 100
        // with interval 30 becomes 130, which this same call also runs if t is 150. The interval
        // must be above zero, or the loop would not advance.
        tm.setDue(tm.due() + tm.Interval);
        RunTick(next->id);
    }
    now_ = std::max(now_, t);
}

void Frame::RunMerged(int64_t t, bool through) {
    struct Missed {
        TimerId id;
        int64_t due;
    };
    // Collected before any handler runs, so a timer first switched on during the batch waits for a
    // later call.
    std::array<Missed, TimerCount> missed{};
    size_t n = 0;
    for (const auto& e : Timers()) {
        const Timer& tm = f_.*e.timer;
        if (tm.Enabled() == True && (tm.due() < t || (through && tm.due() == t)))
            missed[n++] = {e.id, tm.due()};
    }
    // Earliest missed tick first; the table order breaks ties. An insertion sort
    // keeps that order and, unlike std::stable_sort, allocates nothing on a path
    // that runs at every wake-up.
    for (size_t i = 1; i < n; ++i) {
        const Missed m = missed[i];
        size_t j = i;
        for (; j > 0 && missed[j - 1].due > m.due; --j)
            missed[j] = missed[j - 1];
        missed[j] = m;
    }
    now_ = std::max(now_, t);
    for (size_t i = 0; i < n && !f_.Ended; ++i) {
        Timer& tm = TimerOf(f_, missed[i].id);
        // Switched off, or off and on again, by an earlier handler of this batch.
        if (tm.Enabled() != True || tm.due() != missed[i].due)
            continue;
        const int64_t late = t - tm.due();
        // Skips the missed ticks but keeps the rhythm: due 100, interval 30 and t 175 give late
        // 75, 75 / 30 + 1 = 3 steps, so 190. With t exactly 160 the result is also 190, always
        // later than t.
        tm.setDue(tm.due() + (late / tm.Interval + 1) * tm.Interval);
        RunTick(missed[i].id);
    }
}

void Frame::Key(int64_t t, KeyHandler handler, const char* event, int keyCode, int shift) {
    Handle(
        t,
        [&](Form1& f) {
            if (handler)
                handler(handlersCtx_, f, keyCode, shift);
        },
        event, keyCode);
}

void Frame::KeyDown(int64_t t, int keyCode, int shift) {
    Key(t, handlers_.keyDown, "key-down", keyCode, shift);
}

void Frame::KeyUp(int64_t t, int keyCode, int shift) {
    Key(t, handlers_.keyUp, "key-up", keyCode, shift);
}

bool Frame::Click(int64_t t, ItemId id) {
    // Refused before Handle, so the time and event name stay as they were and the observer is not
    // called.
    if (f_.Ended || !Clickable(f_, id))
        return false;
    Handle(
        t,
        [&](Form1& f) {
            if (handlers_.click)
                handlers_.click(handlersCtx_, f, id);
        },
        ItemName(id));
    return true;
}

// Does not pass through AfterHandler, so the observer hears nothing of this ending.
void Frame::End() {
    f_.Ended = true;
    for (const auto& e : Timers())
        (f_.*e.timer).SetEnabled(false);
}

// Empty when no timer runs, as after End. The result may already lie in the past if ticks are
// waiting to be run.
std::optional<int64_t> Frame::NextDue() const {
    std::optional<int64_t> best;
    for (const auto& e : Timers()) {
        const Timer& tm = f_.*e.timer;
        if (tm.Enabled() == True && (!best || tm.due() < *best))
            best = tm.due();
    }
    return best;
}

} // namespace mofuron
