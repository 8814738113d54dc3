#include "ui/driver.h"

#include "game/wiring.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace mofuron::ui {

GameDriver::GameDriver(Form1& form, std::function<int64_t()> monotonicMs, QObject* parent)
    : GameDriver(form, GameHandlers(), nullptr, std::move(monotonicMs), parent) {}

GameDriver::GameDriver(Form1& form, const Frame::Handlers& handlers, void* ctx,
                       std::function<int64_t()> monotonicMs, QObject* parent)
    : QObject(parent), form_(form), frame_(form, handlers, ctx), clock_(std::move(monotonicMs)) {
    sinceStart_.start();
    if (!clock_)
        clock_ = [this] { return sinceStart_.elapsed(); };
    wakeTimer_.setSingleShot(true);
    wakeTimer_.setTimerType(Qt::PreciseTimer);
    connect(&wakeTimer_, &QTimer::timeout, this, &GameDriver::wake);
}

GameDriver::~GameDriver() = default;

void GameDriver::start() {
    // The real clock reads 0 at the load, like the simulator's.
    sinceStart_.restart();
    frame_.Start(now());
    afterBatch(true, true);
}

bool GameDriver::catchUp(int64_t t) {
    // The loop wakes up for the pace timer only. Ticks of the others that fell due
    // before the batch (and before the pace timer's tick) waited for it, and run
    // now as the loop would have run them on time: each at its own due time, in
    // due order. Nothing showed them in between, and no input came before them.
    const std::optional<int64_t> pace = frame_.PaceDue();
    if (!pace)
        return false;
    const int64_t before = std::min(t, *pace);
    bool ran = false;
    for (std::optional<int64_t> due = frame_.NextDue(); due && *due < before && !frame_.Ended();
         due = frame_.NextDue()) {
        emit ticksDue(*due, true);
        frame_.RunMerged(*due, true);
        tell(DriverListener::Kind::Wake, *due);
        ran = true;
    }
    return ran;
}

bool GameDriver::runDue(int64_t t, bool inclusive) {
    const bool caught = catchUp(t);
    const std::optional<int64_t> due = frame_.NextDue();
    if (!due || *due > t || (!inclusive && *due == t))
        return caught;
    emit ticksDue(t, inclusive);
    frame_.RunMerged(t, inclusive);
    // An input's batch is told as the input itself.
    if (inclusive)
        tell(DriverListener::Kind::Wake, t);
    return true;
}

void GameDriver::tell(DriverListener::Kind kind, int64_t t, int code, ItemId item) {
    if (!listener_ || listenerEnded_)
        return;
    listenerEnded_ = kind == DriverListener::Kind::End;
    listener_->handed({kind, t, code, item});
}

void GameDriver::end() {
    tell(DriverListener::Kind::End, std::max(now(), frame_.Now()));
    frame_.End();
    endedSent_ = true; // the window is already on its way out
    wakeTimer_.stop();
    armedFor_.reset();
}

void GameDriver::wake() {
    // The timer has fired (or a test stands in for it): it is armed no more.
    wakeTimer_.stop();
    armedFor_.reset();
    if (frame_.Ended())
        return;
    // Woken before the pace timer's due time (timers may fire a little early):
    // no tick runs before its own due time, and afterBatch arms again for the rest.
    const bool ran = runDue(now(), true);
    emit woke(ran);
    afterBatch(ran, false);
}

bool GameDriver::click(ItemId id) {
    if (frame_.Ended() || inputLocked_)
        return false;
    const int64_t t = now();
    const bool ticked = runDue(t, false);
    const bool clicked = frame_.Click(t, id);
    tell(DriverListener::Kind::Click, t, 0, id);
    afterBatch(ticked || clicked, true);
    return clicked;
}

void GameDriver::keyDown(int vk, int shift) {
    key(true, vk, shift);
}

void GameDriver::keyUp(int vk, int shift) {
    key(false, vk, shift);
}

void GameDriver::key(bool down, int vk, int shift) {
    emit keyArrived(down, vk, shift);
    if (frame_.Ended() || inputLocked_)
        return;
    const int64_t t = now();
    runDue(t, false);
    if (down)
        frame_.KeyDown(t, vk, shift);
    else
        frame_.KeyUp(t, vk, shift);
    tell(down ? DriverListener::Kind::KeyDown : DriverListener::Kind::KeyUp, t, vk);
    afterBatch(true, true);
}

void GameDriver::afterBatch(bool ran, bool input) {
    if (frame_.Ended()) {
        wakeTimer_.stop();
        armedFor_.reset();
        tell(DriverListener::Kind::End, frame_.Now());
        if (!endedSent_) {
            endedSent_ = true;
            emit ended();
        }
        return;
    }
    // Armed for the pace timer's tick: the others' ticks wait for it (catchUp).
    const std::optional<int64_t> due = frame_.PaceDue();
    if (!due) {
        // The title screen: nothing wakes up until the player does something.
        wakeTimer_.stop();
        armedFor_.reset();
    } else if (due != armedFor_) {
        const int64_t wait = std::clamp<int64_t>(*due - now(), 0, INT_MAX);
        wakeTimer_.start(static_cast<int>(wait));
        armedFor_ = due;
    }
    if (ran)
        emit changed(input);
}

} // namespace mofuron::ui
