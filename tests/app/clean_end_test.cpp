// The program ends at once, with status 0, from every state a player can be in;
// and a stalled event loop merges ticks without making the match clock jump.
#include "app/assemblies.h"
#include "model/keys.h"
#include "realtime/driver.h"
#include "view/window.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace mofuron;
using namespace mofuron::ui;

namespace {

// The real game on a clock the test moves.
struct Game {
    Form1 f;
    int64_t now = 0;
    GameDriver driver{f, [this] { return now; }};
    std::unique_ptr<GameWindow> w;

    Game() {
        driver.start();
        w = std::make_unique<GameWindow>(f, [this](ItemId id) { return driver.click(id); });
        ShowDriven(*w, driver);
        w->show();
    }
    // Lets time pass in 10 ms steps until the state is reached (or five minutes).
    bool PlayUntil(const std::function<bool()>& reached) {
        for (int i = 0; i < 30000 && !reached(); ++i) {
            now += 10;
            driver.wake();
            if (f.Timer_P.Enabled() == False && f.GOOL(3).Visible == False) {
                // whoever serves next does so at once: keypad 1 or Z
                const int key = f.先攻_1P.Visible == True ? vk::Numpad1 : vk::Z;
                driver.keyDown(key, 0);
                driver.keyUp(key, 0);
            }
        }
        return reached();
    }
};

int64_t BallMs(const Form1& f) {
    return (static_cast<int64_t>(Val(f.残り時間_分.Caption)) * 60 +
            static_cast<int64_t>(Val(f.残り時間_秒.Caption))) *
               1000 +
           f.Clock_ms;
}

} // namespace

TEST(CleanEnd, ClosingTheWindowFromEveryStateEndsWithStatusZero) {
    struct State {
        const char* name;
        std::function<bool(Game&)> reach;
    };
    const State states[] = {
        {"title", [](Game&) { return true; }},
        {"help page",
         [](Game& g) { return g.driver.click(ItemId::ルール2) && g.f.説明.Visible == True; }},
        {"rally",
         [](Game& g) {
             return g.driver.click(ItemId::二人用) &&
                    g.PlayUntil([&] { return g.f.Timer_P.Enabled() == True; });
         }},
        {"goal pause",
         [](Game& g) {
             return g.driver.click(ItemId::二人用) &&
                    g.PlayUntil([&] { return g.f.GOOL(3).Visible == True; });
         }},
        {"finish",
         [](Game& g) {
             return g.driver.click(ItemId::One) && g.driver.click(ItemId::二人用) &&
                    g.PlayUntil([&] { return g.f.ホイッスル(2).Visible == True; });
         }},
    };
    for (const State& s : states) {
        for (bool byQuitItem : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (byQuitItem ? ", quit item" : ", close"));
            Game g;
            ASSERT_TRUE(s.reach(g));
            // During a match the quit item first returns to the title, then quits.
            const std::function<void()> end = [&] {
                if (!byQuitItem) {
                    g.w->close();
                    return;
                }
                while (!g.f.Ended && g.driver.click(ItemId::閉じる)) {
                }
                if (!g.f.Ended) // a help page locks the menu: close it, then quit
                    g.driver.click(ItemId::説明終了), g.driver.click(ItemId::閉じる);
            };
            QTimer::singleShot(0, g.w.get(), end);
            QTimer::singleShot(5000, g.w.get(), [] { QApplication::exit(7); });
            EXPECT_EQ(QApplication::exec(), 0);
            EXPECT_FALSE(g.w->isVisible());
            // Nothing runs any more, whatever time brings.
            const int64_t ball = BallMs(g.f);
            g.now += 10000;
            g.driver.wake();
            EXPECT_EQ(BallMs(g.f), ball);
            EXPECT_EQ(g.driver.armedFor(), std::nullopt);
        }
    }
}

TEST(CleanEnd, TwoSecondStallMergesTicksAndTheClockDoesNotJump) {
    Form1 f;
    GameDriver driver(f); // the real monotonic clock
    driver.start();
    GameWindow w(f, [&driver](ItemId id) { return driver.click(id); });
    ShowDriven(w, driver);
    w.show();
    ASSERT_TRUE(driver.click(ItemId::二人用));
    driver.keyDown(vk::Numpad1, 0); // serve; the ball flies up the empty field
    driver.keyUp(vk::Numpad1, 0);
    auto runFor = [](int ms) {
        QTimer::singleShot(ms, [] { QApplication::exit(0); });
        QApplication::exec();
    };
    runFor(120);
    ASSERT_EQ(f.Timer_P.Enabled(), True);
    const int64_t before = BallMs(f);
    const float top = f.Mofuron.Top;

    std::this_thread::sleep_for(std::chrono::seconds(2)); // the loop cannot run

    int batches = 0;
    int64_t afterFirst = -1;
    float topAfterFirst = 0;
    auto conn = QObject::connect(&driver, &GameDriver::changed, [&] {
        if (batches++ == 0) {
            afterFirst = BallMs(f);
            topAfterFirst = f.Mofuron.Top;
        }
    });
    runFor(30);
    QObject::disconnect(conn);
    ASSERT_GE(batches, 1);
    // The first wake-up after the stall is one ball tick, not forty.
    EXPECT_EQ(afterFirst - before, 50);
    EXPECT_LE(top - topAfterFirst, 7.0f);
}
