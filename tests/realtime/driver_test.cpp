// The real-time driver against a clock the test sets: what runs when, what the
// wake-up timer is armed for, and that nothing is armed while no timer is on.
#include "game/wiring.h"
#include "model/form.h"
#include "model/keys.h"
#include "model/tables.h"
#include "realtime/clock.h"
#include "realtime/driver.h"
#include "realtime/waketimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

using namespace mofuron;
using namespace mofuron::ui;

namespace {

struct Tick {
    TimerId id;
    int64_t t;
    friend bool operator==(const Tick&, const Tick&) = default;
};
struct DriverTest : ::testing::Test {
    // Stands in for the game's timer handlers: notes the timer and the frame's time.
    static void RecordTick(void* ctx, Form1&, TimerId id) {
        auto* test = static_cast<DriverTest*>(ctx);
        test->ticks.push_back({id, test->driver.frame().Now()});
    }
    // The game's handlers but for the ticks.
    static Frame::Handlers Recording() {
        Frame::Handlers h = GameHandlers();
        h.tick = &RecordTick;
        return h;
    }

    DriverTest() {
        driver.frame().SetInvariantChecks(false); // timers tick without their rules
        QObject::connect(&driver, &GameDriver::changed, [this] { ++changes; });
        QObject::connect(&driver, &GameDriver::ended, [this] { ++ends; });
    }
    Form1 form;
    int64_t now = 0;
    std::vector<Tick> ticks;
    GameDriver driver{form, Recording(), this, [this] { return now; }};
    int changes = 0, ends = 0;
};

TEST_F(DriverTest, NothingArmedOnTheTitleScreen) {
    driver.start();
    EXPECT_EQ(driver.armedFor(), std::nullopt);
    now = 5000;
    EXPECT_TRUE(driver.click(ItemId::Osoi));
    EXPECT_TRUE(driver.click(ItemId::Three));
    driver.keyDown(vk::Left, 0);
    driver.keyUp(vk::Left, 0);
    EXPECT_EQ(driver.armedFor(), std::nullopt);
    EXPECT_TRUE(ticks.empty());
}

// A match against the computer switches Timer_C_LR on (50 ms); then the clock
// jumps as a busy or sleeping machine would make it.
TEST_F(DriverTest, TicksFollowTheClock) {
    enum class Act { Start, Match, Wake, KeyDown, KeyUp, BackToTitle };
    struct Step {
        const char* what;
        int64_t at;
        Act act;
        std::vector<int64_t> newTicks;
        std::optional<int64_t> armed;
        int changed; // batches the window hears of
    };
    const Step steps[] = {
        {"load: nothing on", 0, Act::Start, {}, std::nullopt, 1},
        {"match start arms one interval on", 10, Act::Match, {}, 60, 1},
        {"woken early: nothing runs, armed again", 59, Act::Wake, {}, 60, 0},
        {"on time", 60, Act::Wake, {60}, 110, 1},
        {"after a stall: one merged tick, the rhythm goes on", 400, Act::Wake, {400}, 410, 1},
        // The key also switches Timer_1P_L on (465), which comes first in the table.
        {"a key runs the tick due before it first", 415, Act::KeyDown, {415}, 460, 1},
        {"a tick due at the key's time runs after it", 460, Act::KeyUp, {}, 460, 1},
        {"...from the wake-up", 460, Act::Wake, {460}, 510, 1},
        {"return to the title: the due tick, then all off",
         600,
         Act::BackToTitle,
         {600},
         std::nullopt,
         1},
        {"a stray wake-up on the title does nothing", 700, Act::Wake, {}, std::nullopt, 0},
    };
    std::vector<int64_t> expected;
    for (const Step& s : steps) {
        now = s.at;
        changes = 0;
        switch (s.act) {
        case Act::Start:
            driver.start();
            break;
        case Act::Match:
            ASSERT_TRUE(driver.click(ItemId::一人用));
            break;
        case Act::Wake:
            driver.wake();
            break;
        case Act::KeyDown:
            driver.keyDown(vk::Left, 0);
            break;
        case Act::KeyUp:
            driver.keyUp(vk::Left, 0);
            break;
        case Act::BackToTitle:
            ASSERT_TRUE(driver.click(ItemId::閉じる));
            break;
        }
        expected.insert(expected.end(), s.newTicks.begin(), s.newTicks.end());
        std::vector<int64_t> got;
        for (const Tick& k : ticks) {
            EXPECT_EQ(k.id, TimerId::Timer_C_LR) << s.what;
            got.push_back(k.t);
        }
        EXPECT_EQ(form.Timer_1P_L.Enabled() == True, s.act == Act::KeyDown) << s.what;
        EXPECT_EQ(got, expected) << s.what;
        EXPECT_EQ(driver.armedFor(), s.armed) << s.what;
        EXPECT_EQ(changes, s.changed) << s.what;
    }
}

// The loop wakes for the earliest due tick of any timer. A local game merges what
// the loop could not run on time at the moment it runs it, each wake-up told to the
// listener, so that a recording replays it; a driver told to run ticks on time (a
// network game) runs every missed tick at its own due time instead.
TEST_F(DriverTest, EveryTimerWakesTheLoopAndLateTicksRunByThePolicy) {
    struct Heard : DriverListener {
        std::vector<std::pair<Kind, int64_t>> events;
        void handed(const Event& e) override { events.emplace_back(e.kind, e.t); }
    } heard;
    using K = DriverListener::Kind;
    driver.setListener(&heard);
    driver.start();
    now = 10;
    ASSERT_TRUE(driver.click(ItemId::一人用)); // Timer_C_LR: 60, 110, ...
    now = 30;
    driver.keyDown(vk::Left, 0); // Timer_1P_L: 80, 130, ...
    EXPECT_EQ(driver.armedFor(), 60);
    now = 60;
    driver.wake();
    EXPECT_EQ(driver.armedFor(), 80);
    now = 81; // a little late, as the real timer is
    driver.wake();
    EXPECT_EQ(ticks, (std::vector<Tick>{{TimerId::Timer_C_LR, 60}, {TimerId::Timer_1P_L, 81}}));
    EXPECT_EQ(driver.armedFor(), 110);

    now = 120; // a key after a missed wake-up: the tick due before it runs first
    driver.keyDown(vk::Left, 0);
    now = 400; // a stall: everything missed is merged at its end
    driver.wake();
    EXPECT_EQ(ticks, (std::vector<Tick>{{TimerId::Timer_C_LR, 60},
                                        {TimerId::Timer_1P_L, 81},
                                        {TimerId::Timer_C_LR, 120},
                                        {TimerId::Timer_1P_L, 400},
                                        {TimerId::Timer_C_LR, 400}}));
    EXPECT_EQ(driver.armedFor(), 410); // the rhythms go on
    EXPECT_EQ(heard.events, (std::vector<std::pair<K, int64_t>>{{K::Click, 10},
                                                                {K::KeyDown, 30},
                                                                {K::Wake, 60},
                                                                {K::Wake, 81},
                                                                {K::KeyDown, 120},
                                                                {K::Wake, 400}}));
    driver.setListener(nullptr);

    // The same on time: nothing merged, each tick at its own due time.
    Form1 f2;
    std::vector<Tick> onTime;
    struct Ctx {
        std::vector<Tick>* ticks;
        GameDriver* driver;
    } ctx{&onTime, nullptr};
    Frame::Handlers h = GameHandlers();
    h.tick = [](void* c, Form1&, TimerId id) {
        auto* x = static_cast<Ctx*>(c);
        x->ticks->push_back({id, x->driver->frame().Now()});
    };
    int64_t now2 = 0;
    GameDriver timely(
        f2, h, &ctx, [&] { return now2; }, GameDriver::Ticks::OnTime);
    ctx.driver = &timely;
    timely.frame().SetInvariantChecks(false);
    timely.start();
    now2 = 10;
    ASSERT_TRUE(timely.click(ItemId::一人用));
    now2 = 120;
    timely.keyDown(vk::Left, 0); // Timer_1P_L from 120: 170, 220, ...
    now2 = 230;
    timely.wake();
    EXPECT_EQ(onTime, (std::vector<Tick>{{TimerId::Timer_C_LR, 60},
                                         {TimerId::Timer_C_LR, 110},
                                         {TimerId::Timer_C_LR, 160},
                                         {TimerId::Timer_1P_L, 170},
                                         {TimerId::Timer_C_LR, 210},
                                         {TimerId::Timer_1P_L, 220}}));
    EXPECT_EQ(timely.armedFor(), 260);
}

TEST_F(DriverTest, QuitEndsOnceAndStopsEverything) {
    driver.start();
    now = 20;
    ASSERT_TRUE(driver.click(ItemId::閉じる));
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(driver.frame().Ended());
    EXPECT_EQ(driver.armedFor(), std::nullopt);
    now = 40;
    EXPECT_FALSE(driver.click(ItemId::一人用));
    driver.keyDown(vk::Space, 0);
    driver.wake();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(driver.armedFor(), std::nullopt);
    EXPECT_TRUE(ticks.empty());
}

TEST_F(DriverTest, RefusedClickChangesNothing) {
    driver.start();
    now = 10;
    ASSERT_TRUE(driver.click(ItemId::一人用));
    changes = 0;
    now = 20;
    // The speed menu is disabled during a match.
    EXPECT_FALSE(driver.click(ItemId::Osoi));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(driver.armedFor(), 60);
}

} // namespace

// On either clock the wake-up comes at its moment and not before, and a moment
// too far off to name in nanoseconds arms nothing rather than overflowing.
TEST(WakeTimerTest, FiresAtItsMomentAndAFarOneIsNever) {
    for (const bool steady : {true, false}) {
        SCOPED_TRACE(steady ? "system clock" : "caller's clock");
        WakeTimer timer(steady);
        timer.arm(INT64_MAX / 4, 0);
        EXPECT_FALSE(timer.isActive());

        QSignalSpy fired(&timer, &WakeTimer::fired);
        const int64_t start = steady ? SteadyMs() : 0;
        QElapsedTimer waited;
        waited.start();
        timer.arm(start + 20, start);
        EXPECT_TRUE(timer.isActive());
        ASSERT_TRUE(fired.wait(2000));
        EXPECT_GE(waited.elapsed(), 19);
        EXPECT_EQ(fired.count(), 1);
        EXPECT_FALSE(timer.isActive());
    }
}
