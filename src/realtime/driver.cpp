#include "realtime/driver.h"

#include "game/wiring.h"

#include <algorithm>
#include <utility>

namespace mofuron::ui {

GameDriver::GameDriver(Form1& form, MsClock clock, Ticks ticks, QObject* parent)
    : GameDriver(form, GameHandlers(), nullptr, std::move(clock), ticks, parent) {}

GameDriver::GameDriver(Form1& form, const Frame::Handlers& handlers, void* ctx, MsClock clock,
                       Ticks ticks, QObject* parent)
    : QObject(parent), form_(form), frame_(form, handlers, ctx), clock_(OrSteady(clock)),
      ticks_(ticks), wakeTimer_(!clock) {
    connect(&wakeTimer_, &WakeTimer::fired, this, &GameDriver::wake);
}

GameDriver::~GameDriver() = default;

void GameDriver::disarm() {
    wakeTimer_.stop();
    armedFor_.reset();
}

void GameDriver::start() {
    // The frame's clock reads 0 at the load, like the simulator's.
    base_ = clock_();
    frame_.Start(0);
    afterBatch(true);
}

bool GameDriver::runDue(int64_t t, Frame::Until until) {
    const std::optional<int64_t> due = frame_.NextDue();
    if (!due || *due > t || (until == Frame::Until::Before && *due == t))
        return false;
    emit ticksDue(t, until == Frame::Until::Through);
    frame_.RunDue(t, until, ticks_);
    // Ticks before an input are told as the input itself.
    if (until == Frame::Until::Through)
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
    disarm();
}

void GameDriver::wake() {
    // The timer has fired (or a test stands in for it): it is armed no more.
    disarm();
    if (frame_.Ended())
        return;
    // Woken before the due time (a clock a little behind the timer's): nothing
    // runs before its due time, and afterBatch arms again.
    const bool ran = runDue(now(), Frame::Until::Through);
    emit woke(ran);
    afterBatch(ran);
}

bool GameDriver::click(ItemId id) {
    if (frame_.Ended())
        return false;
    const int64_t t = now();
    const bool ticked = runDue(t, Frame::Until::Before);
    const bool clicked = frame_.Click(t, id);
    tell(DriverListener::Kind::Click, t, 0, id);
    afterBatch(ticked || clicked);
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
    if (frame_.Ended())
        return;
    const int64_t t = now();
    runDue(t, Frame::Until::Before);
    if (down)
        frame_.KeyDown(t, vk, shift);
    else
        frame_.KeyUp(t, vk, shift);
    tell(down ? DriverListener::Kind::KeyDown : DriverListener::Kind::KeyUp, t, vk);
    afterBatch(true);
}

void GameDriver::afterBatch(bool ran) {
    if (frame_.Ended()) {
        disarm();
        tell(DriverListener::Kind::End, frame_.Now());
        if (!endedSent_) {
            endedSent_ = true;
            emit ended();
        }
        return;
    }
    const std::optional<int64_t> due = frame_.NextDue();
    if (!due) {
        // The title screen: nothing wakes up until the player does something.
        disarm();
    } else if (due != armedFor_ || !wakeTimer_.isActive()) {
        wakeTimer_.arm(base_ + *due, clock_());
        armedFor_ = due;
    }
    if (ran)
        emit changed();
}

} // namespace mofuron::ui
