// The first five steps of the ball tick: move, clock, game set, walls.
#include "frame/frame.h"
#include "game/handlers.h"
#include "game/wiring.h"

#include <gtest/gtest.h>

using namespace mofuron;

namespace {

// A fresh program on the title screen with the ball put in flight by hand.
Form1 Flying(float left, float top, int dirX, int dirY, int speedX, int speedY) {
    Form1 f;
    Form_Load(f);
    f.Mofuron.Move(left, top);
    f.Dir_X = dirX;
    f.Dir_Y = dirY;
    f.Speed_X = speedX;
    f.Speed_Y = speedY;
    return f;
}

} // namespace

TEST(BallTick, WallTurns) {
    struct Case {
        float left;
        int dirX, speedX;
        float leftAfter;
        int dirAfter;
    };
    const Case cases[] = {
        {4, -1, 10, -6, 1},    // past the left wall: turned, not clamped
        {10, -1, 10, 0, 1},    // exactly 0 turns
        {11, -1, 10, 1, -1},   // 1 does not
        {206, 1, 10, 216, -1}, // right edge exactly at 232 turns
        {205, 1, 10, 215, 1},  // 231 does not
        {220, 1, 5, 225, -1},  // past the right wall
        {-6, 1, 10, 4, 1},     // coming back from beyond the left wall
    };
    for (const Case& c : cases) {
        Form1 f = Flying(c.left, 100, c.dirX, -1, c.speedX, 4);
        Timer_P_Timer(f);
        EXPECT_EQ(f.Mofuron.Left, c.leftAfter) << c.left;
        EXPECT_EQ(f.Mofuron.Top, 96) << c.left;
        EXPECT_EQ(f.Dir_X, c.dirAfter) << c.left;
        EXPECT_EQ(f.Dir_Y, -1) << "walls never touch the vertical direction";
    }
}

TEST(BallTick, ClockTurnsTheMinuteAtBothTickLengths) {
    for (int tick : {50, 100}) {
        Form1 f = Flying(100, 100, 1, -1, 8, 4);
        f.Tick_ms = tick;
        f.Match_min = 3;
        f.残り時間_分.Caption = "0";
        f.残り時間_秒.Caption = "59";
        const int ticksPerSecond = 1000 / tick;
        for (int i = 1; i < ticksPerSecond; ++i) {
            Timer_P_Timer(f);
            ASSERT_EQ(f.残り時間_秒.Caption, "59") << tick;
        }
        EXPECT_EQ(f.Clock_ms, 1000 - tick);
        Timer_P_Timer(f);
        EXPECT_EQ(f.残り時間_分.Caption, "1") << tick;
        EXPECT_EQ(f.残り時間_秒.Caption, "0") << tick;
        EXPECT_EQ(f.Clock_ms, 0);
    }
}

TEST(BallTick, GameSetIsWrittenOnTheTickThatReachesTheLength) {
    Form1 f = Flying(100, 100, 1, -1, 8, 4);
    Frame frame(f, GameHandlers());
    frame.SetInvariantChecks(false); // a ball in flight over the title screen
    f.Match_min = 2;
    f.残り時間_分.Caption = "1";
    f.残り時間_秒.Caption = "59";
    f.Clock_ms = 950;
    f.ホイッスル(1).Caption = "COLD GAME";
    frame.Handle(0, [](Form1& g) { g.Timer_P.SetEnabled(true); });
    frame.RunDue(50, Frame::Until::Before, Frame::Ticks::OnTime);
    EXPECT_EQ(f.ホイッスル(1).Caption, "COLD GAME");
    EXPECT_EQ(f.Timer_F.Enabled(), False);
    frame.RunDue(51, Frame::Until::Before, Frame::Ticks::OnTime); // the tick at 50 makes it 2:00
    EXPECT_EQ(f.残り時間_分.Caption, "2");
    EXPECT_EQ(f.ホイッスル(1).Caption, "GAME SET");
    EXPECT_EQ(f.Timer_F.Enabled(), True);
    EXPECT_EQ(f.ホイッスル(1).Visible, False) << "the finish shows it, not the tick";
    EXPECT_EQ(f.Timer_P.Enabled(), True) << "the rally goes on until the finish stops it";
    // Repeated on every tick, without moving the finish's first tick.
    frame.RunDue(250, Frame::Until::Before, Frame::Ticks::OnTime);
    EXPECT_EQ(f.Timer_F.due(), 300);
}

TEST(Captions, NumbersAsText) {
    EXPECT_EQ(Str(0), "0");
    EXPECT_EQ(Str(static_cast<int64_t>(Val("12") + 3)), "15");
    EXPECT_EQ(Val("59") + 1, 60);
}
