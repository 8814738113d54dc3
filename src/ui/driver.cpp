#include "ui/driver.h"

#include "game/wiring.h"

#include <QSocketNotifier>

#include <algorithm>
#include <climits>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

namespace mofuron::ui {

GameDriver::GameDriver(Form1& form, MsClock clock, Ticks ticks, QObject* parent)
    : GameDriver(form, GameHandlers(), nullptr, std::move(clock), ticks, parent) {}

GameDriver::GameDriver(Form1& form, const Frame::Handlers& handlers, void* ctx, MsClock clock,
                       Ticks ticks, QObject* parent)
    : QObject(parent), form_(form), frame_(form, handlers, ctx), clock_(OrSteady(clock)),
      ticks_(ticks) {
    if (!clock)
        timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timerFd_ >= 0) {
        timerFdNotifier_ = new QSocketNotifier(timerFd_, QSocketNotifier::Read, this);
        connect(timerFdNotifier_, &QSocketNotifier::activated, this, [this] {
            uint64_t expirations = 0;
            [[maybe_unused]] const ssize_t n = ::read(timerFd_, &expirations, sizeof expirations);
            fdArmed_ = false;
            wake();
        });
    }
    wakeTimer_.setSingleShot(true);
    wakeTimer_.setTimerType(Qt::PreciseTimer);
    connect(&wakeTimer_, &QTimer::timeout, this, &GameDriver::wake);
}

GameDriver::~GameDriver() {
    delete timerFdNotifier_;
    if (timerFd_ >= 0)
        ::close(timerFd_);
}

void GameDriver::arm(int64_t due) {
    // The moment the system's clock reads the frame's due time (SteadyMs floors).
    const int64_t at = std::max<int64_t>((base_ + due) * 1'000'000, 1);
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(at / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(at % 1'000'000'000);
    if (timerFd_ >= 0 && ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &when, nullptr) == 0)
        fdArmed_ = true;
    else
        wakeTimer_.start(static_cast<int>(std::clamp<int64_t>(due - now(), 0, INT_MAX)));
}

void GameDriver::disarm() {
    wakeTimer_.stop();
    if (fdArmed_) {
        const itimerspec never{};
        ::timerfd_settime(timerFd_, 0, &never, nullptr);
        fdArmed_ = false;
    }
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

void GameDriver::resume() {
    disarm();
    afterBatch(true);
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
    } else if (due != armedFor_ || !armed()) {
        arm(*due);
        armedFor_ = due;
    }
    if (ran)
        emit changed();
}

} // namespace mofuron::ui
