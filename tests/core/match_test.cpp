// A rally's end to end: puff hits and combos, goals and the goal pause, the cold
// game, the finish and its result, and the return to the title.
#include "frame/frame.h"
#include "game/handlers.h"
#include "players/players.h"
#include "rally/rally.h"

#include "support/started.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

using namespace mofuron;
using namespace mofuron::test;

namespace {

// Sets a position without a tick, so a test can arrange a contact or a goal and then run a single
// step of the rally on it.
void Place(Sprite& s, float left, float top) {
    s.Move(left, top);
}

} // namespace

// The horizontal distance between ball and puff picks one of three speed pairs: up to 5 px gives
// (5, 7), 6 to 13 gives (8, 4) and 14 to 16 gives (10, 2). Its sign gives the direction. With
// offset 6 the puff stands at 94 and the ball at 100, so the ball leaves to the right at (8, 4).
TEST(Hits, AimByWhereTheBallMetThePuff) {
    struct Case {
        int offset; // Left of the ball minus Left of the puff
        int speedX, speedY;
        int dirX; // 0: keeps its direction
    };
    const Case cases[] = {
        {0, 5, 7, 0},     {5, 5, 7, 1},   {-5, 5, 7, -1},   {6, 8, 4, 1},
        {-6, 8, 4, -1},   {13, 8, 4, 1},  {-13, 8, 4, -1},  {14, 10, 2, 1},
        {-14, 10, 2, -1}, {16, 10, 2, 1}, {-16, 10, 2, -1},
    };
    for (const bool top : {false, true}) {
        for (const Case& c : cases) {
            // Starting from both directions tells a direction that was kept, as at offset 0, from
            // one that the hit has set.
            for (const int before : {-1, 1}) {
                Form1 f = Started(false);
                Sprite& puff = top ? f.Bresh_2P : f.Bresh_1P;
                Place(f.Mofuron, 100, 150);
                Place(puff, 100 - static_cast<float>(c.offset), 150);
                f.Dir_X = before;
                BallTickHits(f);
                const auto where = ::testing::Message()
                                   << (top ? "2P" : "1P") << " offset " << c.offset;
                EXPECT_EQ(f.Speed_X, c.speedX) << where;
                EXPECT_EQ(f.Speed_Y, c.speedY) << where;
                EXPECT_EQ(f.Dir_X, c.dirX == 0 ? before : c.dirX) << where;
                // Top grows downwards, so the ball leaves the top side's puff with 1 and player
                // 1's with -1.
                EXPECT_EQ(f.Dir_Y, top ? 1 : -1) << where;
            }
        }
    }
}

// Both axes must be within 16 px, limit included. One axis at 17 is enough to miss, even when the
// other still touches, as in the last case.
TEST(Hits, TouchIncludesSharedEdgesAndCorners) {
    struct Case {
        float dx, dy; // puff minus ball
        bool touch;
    };
    const Case cases[] = {
        {16, 0, true},  {-16, 0, true},   {0, 16, true},    {0, -16, true},
        {16, 16, true}, {-16, -16, true}, {17, 0, false},   {-17, 0, false},
        {0, 17, false}, {0, -17, false},  {16, -17, false},
    };
    for (const bool top : {false, true}) {
        for (const Case& c : cases) {
            Form1 f = Started(false);
            Sprite& puff = top ? f.Bresh_2P : f.Bresh_1P;
            Place(f.Mofuron, 100, 150);
            Place(puff, 100 + c.dx, 150 + c.dy);
            BallTickHits(f);
            // Both combos are 0 in the new match, so a sum of 1 means exactly one strike,
            // whichever side made it.
            EXPECT_EQ(f.Combo_1P + f.Combo_2P, c.touch ? 1 : 0)
                << (top ? "2P " : "1P ") << c.dx << "," << c.dy;
        }
    }
}

TEST(Hits, StrikeParksThePuffCountsTheComboAndBreaksTheOther) {
    for (const bool top : {false, true}) {
        Form1 f = Started(false);
        Sprite& puff = top ? f.Bresh_2P : f.Bresh_1P;
        f.Combo_1P = 2;
        f.Combo_2P = 2;
        f.Hold_1P = 5;
        f.Hold_2P = 5;
        // The counters of both sides are shown first, so that hiding the broken one is a real
        // change and not just its starting state.
        for (int i = 1; i <= 2; ++i) {
            f.C_Count(i).Visible = True;
            f.Label1(i).Visible = True;
        }
        Place(f.Mofuron, 100, 150);
        Place(puff, 100, 150);
        BallTickHits(f);
        const int me = top ? 2 : 1, other = top ? 1 : 2;
        // The puff is parked past the end it was flying towards: below the field for the top side,
        // above it for player 1. There it can't touch the ball again on the next tick.
        EXPECT_EQ(puff.Top, top ? 390 : -48);
        // Only the striker's hold is reset; the other side's 5 must survive.
        EXPECT_EQ(top ? f.Hold_2P : f.Hold_1P, 0);
        EXPECT_EQ(top ? f.Hold_1P : f.Hold_2P, 5);
        EXPECT_EQ(top ? f.Combo_2P : f.Combo_1P, 3);
        EXPECT_EQ(top ? f.Combo_1P : f.Combo_2P, 0);
        EXPECT_EQ(f.C_Count(me).Caption, "3");
        EXPECT_EQ(f.C_Count(me).Visible, True);
        EXPECT_EQ(f.Label1(me).Visible, True);
        EXPECT_EQ(f.C_Count(other).Caption, "0");
        EXPECT_EQ(f.C_Count(other).Visible, False);
        EXPECT_EQ(f.Label1(other).Visible, False);
    }
}

TEST(Hits, ACountOfOneIsWrittenButShowsOnlyFromTheSecondHit) {
    Form1 f = Started(false);
    Place(f.Mofuron, 100, 150);
    for (const char* expected : {"1", "2"}) {
        // The puff has to be put back for each hit because the strike before parked it at -48. The
        // ball stays where it was placed, since this step doesn't move it.
        Place(f.Bresh_1P, 100, 150);
        BallTickHits(f);
        EXPECT_EQ(f.C_Count(1).Caption, expected);
        EXPECT_EQ(f.C_Count(1).Visible, B(f.Combo_1P > 1));
        EXPECT_EQ(f.Label1(1).Visible, B(f.Combo_1P > 1));
    }
}

// The order of the two strikes shows in the combos: player 1 goes from 2 to 3 and then to 0, the
// top side from 3 to 0 and then to 1. The other order would leave player 1 with 1 and the top side
// with 0.
TEST(Hits, BothPuffsInOneTickEndAsTheTopSidesStrike) {
    // Player 1's strike breaks the top side's combo before the top side's strike
    // counts it again.
    for (const bool computer : {false, true}) {
        Form1 f = Started(computer);
        f.Combo_1P = 2;
        f.Combo_2P = 3;
        f.Dir_X = 1;
        Place(f.Mofuron, 100, 150);
        Place(f.Bresh_1P, 100, 160); // dead centre: would keep Dir_X and give (5, 7)
        Place(f.Bresh_2P, 110, 140); // 10 px right of the ball
        BallTickHits(f);
        EXPECT_EQ(f.Combo_1P, 0) << computer;
        EXPECT_EQ(f.Combo_2P, 1) << computer;
        EXPECT_EQ(f.Dir_Y, 1) << computer;
        // The ball is 10 px left of the top side's puff, which falls in the 6 to 13 px band:
        // direction -1 and speeds (8, 4) replace what player 1's strike had set.
        EXPECT_EQ(f.Dir_X, -1) << computer;
        EXPECT_EQ(f.Speed_X, 8) << computer;
        EXPECT_EQ(f.Speed_Y, 4) << computer;
        EXPECT_EQ(f.Bresh_1P.Top, -48) << computer;
        EXPECT_EQ(f.Bresh_2P.Top, 390) << computer;
    }
}

// The bound is strict: with a reach of 206 a puff at 200 strikes, but one at exactly 206 does not.
// The ball is placed on the puff in each case, so a missing strike can only come from the bound.
TEST(Hits, TheComputersPuffStrikesOnlyAboveItsReach) {
    struct Case {
        bool computer;
        float puffTop;
        bool strikes;
    };
    const Case cases[] = {
        {true, 200, true},  {true, 206, false}, {true, 216, false},
        {false, 206, true}, {false, 216, true}, // player 2's puff has no such bound
    };
    for (const Case& c : cases) {
        Form1 f = Started(c.computer);
        f.Reach_2P = 206;
        Place(f.Mofuron, 100, c.puffTop);
        Place(f.Bresh_2P, 100, c.puffTop);
        f.Bresh_2P.Visible = B(!c.computer); // the computer's runs out hidden
        BallTickHits(f);
        EXPECT_EQ(f.Combo_2P, c.strikes ? 1 : 0) << c.computer << " " << c.puffTop;
    }
}

TEST(Hits, ServeRaceOfBallAndPuffEitherWay) {
    // The frame runs the ball tick first when both fall due: the second tick finds
    // the puff 16 px behind the ball.
    for (const bool top : {false, true}) {
        Game g;
        // The visible marker decides who serves, so both are switched to give the top side the
        // serve.
        if (top) {
            g.f.先攻_1P.Visible = False;
            g.f.先攻_2P.Visible = True;
        }
        g.Down(1000, top ? vk::Z : vk::Numpad1);
        g.Until(1051);
        EXPECT_EQ(top ? g.f.Combo_2P : g.f.Combo_1P, 0) << "no touch on the first tick";
        g.Until(1101);
        EXPECT_EQ(top ? g.f.Combo_2P : g.f.Combo_1P, 1) << top;
        // A gap of 16 px lies in the outermost band of the aim, hence (10, 2); the 8 px gap of the
        // second half lies in the middle one and gives (8, 4).
        EXPECT_EQ(g.f.Speed_X, 10) << top;
        EXPECT_EQ(g.f.Speed_Y, 2) << top;
        EXPECT_EQ(g.f.Dir_X, top ? -1 : 1) << top;
        EXPECT_EQ(g.f.Dir_Y, top ? 1 : -1) << top;
    }
    // The puff stepping first meets the ball on the first tick, 8 px behind it.
    for (const bool top : {false, true}) {
        // The handlers are called directly here because the frame would run the ball's tick first;
        // the order of the calls is what this half tests.
        Form1 f = Started(false);
        f.先攻_1P.Visible = B(!top);
        f.先攻_2P.Visible = B(top);
        if (top) {
            Shoot(f, Side::Top);
            Timer_2P_B_Timer(f);
        } else {
            Shoot(f, Side::Bottom);
            Timer_1P_B_Timer(f);
        }
        Timer_P_Timer(f);
        EXPECT_EQ(top ? f.Combo_2P : f.Combo_1P, 1) << top;
        EXPECT_EQ(f.Speed_X, 8) << top;
        EXPECT_EQ(f.Speed_Y, 4) << top;
        EXPECT_EQ(f.Dir_X, top ? -1 : 1) << top;
        EXPECT_EQ(f.Dir_Y, top ? 1 : -1) << top;
    }
}

// A goal needs the ball's Top at -16 or less, or at 333 or more; -15 and 332 are still in play.
// The score grows by the combo, so 12 with a combo of 9 becomes 21, and a goal with a combo of 0
// adds nothing. The combo's number is shown only from 2 up.
TEST(Goals, ScoreTheComboAndShowTheGoalTexts) {
    struct Case {
        bool bottom;   // player 2 scores
        float ballTop; // after the move
        int combo;
        bool evening;
        bool goal;
        // This and the two fields below are compared only when the number is shown, so the zeros
        // in the other cases are mere fillers. A number of two digits gets a wider label that
        // starts further left.
        Colour colour;
        float left, width;
    };
    const Colour red = RGB(128, 0, 0), blue = RGB(0, 0, 255), dusk = RGB(0, 0, 192);
    const Case cases[] = {
        {false, -15, 3, false, false, 0, 0, 0},    {false, -16, 0, false, true, 0, 0, 0},
        {false, -16, 1, false, true, 0, 0, 0},     {false, -20, 2, false, true, red, 66, 30},
        {false, -16, 9, true, true, red, 66, 30},  {false, -16, 10, false, true, red, 44, 54},
        {true, 332, 3, false, false, 0, 0, 0},     {true, 333, 1, false, true, 0, 0, 0},
        {true, 335, 9, false, true, blue, 66, 30}, {true, 333, 10, true, true, dusk, 44, 54},
    };
    for (const Case& c : cases) {
        Form1 f;
        Form_Load(f);
        if (c.evening)
            Setting_Click(f, ItemId::Evening);
        二人用_Click(f);
        f.Score_1P.Caption = "12";
        f.Score_2P.Caption = "12";
        (c.bottom ? f.Combo_2P : f.Combo_1P) = c.combo;
        f.Dir_X = 1;
        // These are switched on by hand so that the goal has something to stop, and a near miss
        // has something to leave running.
        for (Timer* t : {&f.Timer_P, &f.Timer_C1_SL, &f.Timer_C1_SR, &f.Timer_C})
            t->SetEnabled(true);
        Place(f.Mofuron, 100, c.ballTop);
        BallTickGoals(f);

        const auto where = ::testing::Message() << (c.bottom ? "2P " : "1P ") << c.combo;
        const Label& score = c.bottom ? f.Score_2P : f.Score_1P;
        const Label& other = c.bottom ? f.Score_1P : f.Score_2P;
        EXPECT_EQ(score.Caption, c.goal ? Str(12 + c.combo) : "12") << where;
        EXPECT_EQ(other.Caption, "12") << where;
        EXPECT_EQ(f.GOOL(3).Visible, B(c.goal)) << where;
        EXPECT_EQ(f.Timer_G.Enabled(), B(c.goal)) << where;
        for (Timer* t : {&f.Timer_P, &f.Timer_C1_SL, &f.Timer_C1_SR, &f.Timer_C})
            EXPECT_EQ(t->Enabled(), B(!c.goal)) << where;
        // The direction is set to 1 above, so a 0 can only come from the goal.
        EXPECT_EQ(f.Dir_X, c.goal ? 0 : 1) << where;
        const bool number = c.goal && c.combo > 1;
        EXPECT_EQ(f.GOOL(1).Visible, B(number)) << where;
        EXPECT_EQ(f.GOOL(2).Visible, B(number)) << where;
        if (number) {
            EXPECT_EQ(f.GOOL(1).Caption, Str(c.combo)) << where;
            EXPECT_EQ(f.GOOL(1).ForeColor, c.colour) << where;
            EXPECT_EQ(f.GOOL(1).Left, c.left) << where;
            EXPECT_EQ(f.GOOL(1).Width, c.width) << where;
        }
    }
}

// Each tick adds 50 ms. After 40 ticks the count is 2000 and the texts are still up; the 41st goes
// past 2000, hides them and sets the count back to 0. The side that let the goal in serves next.
TEST(Goals, PauseLastsFortyOneTicksAndHandsTheServeOver) {
    struct Case {
        int combo1P, combo2P;
        bool twoServes;
    };
    // Only a standing combo of player 1 means player 1 scored.
    const Case cases[] = {{1, 0, true}, {4, 0, true}, {0, 1, false}, {0, 0, false}};
    for (const Case& c : cases) {
        Form1 f = Started(false);
        f.Combo_1P = c.combo1P;
        f.Combo_2P = c.combo2P;
        Place(f.Mofuron, 100, c.combo1P > 0 ? -16 : 333);
        BallTickGoals(f);
        // One counter and one label of different sides are shown by hand, so the end of the pause
        // has something to hide on either side.
        f.C_Count(1).Visible = True;
        f.Label1(2).Visible = True;
        for (int tick = 1; tick <= 40; ++tick) {
            Timer_G_Timer(f);
            ASSERT_EQ(f.GOOL(3).Visible, True) << tick;
        }
        EXPECT_EQ(f.先攻_1P.Visible, True) << "the marker of the match start stays until the end";
        Timer_G_Timer(f);
        EXPECT_EQ(f.Timer_G.Enabled(), False);
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(f.GOOL(i).Visible, False);
        for (int i = 1; i <= 2; ++i) {
            EXPECT_EQ(f.C_Count(i).Visible, False);
            EXPECT_EQ(f.Label1(i).Visible, False);
        }
        EXPECT_EQ(f.先攻_1P.Visible, B(!c.twoServes)) << c.combo1P << c.combo2P;
        EXPECT_EQ(f.先攻_2P.Visible, B(c.twoServes)) << c.combo1P << c.combo2P;
        EXPECT_EQ(f.Combo_1P, 0);
        EXPECT_EQ(f.Combo_2P, 0);
        EXPECT_EQ(f.Goal_ms, 0);
    }
}

// The lead counts, not the score: 12 to 2 is a cold game, 11 to 2 is not. It works for either
// side, and with the option off even a lead of 25 changes nothing.
TEST(Goals, ColdGameOnALeadOfTenOnceTheGoalTextsAreGone) {
    struct Case {
        const char *score1P, *score2P;
        bool coldOn;
        bool cold;
    };
    const Case cases[] = {
        {"10", "0", true, true},   {"9", "0", true, false},   {"12", "2", true, true},
        {"2", "12", true, true},   {"0", "10", true, true},   {"11", "2", true, false},
        {"10", "0", false, false}, {"0", "25", false, false},
    };
    for (const Case& c : cases) {
        Form1 f;
        Form_Load(f);
        Setting_Click(f, c.coldOn ? ItemId::Cold_Yes : ItemId::Cold_No);
        二人用_Click(f);
        f.Score_1P.Caption = c.score1P;
        f.Score_2P.Caption = c.score2P;
        f.GOOL(3).Visible = True;
        f.Timer_G.SetEnabled(true);
        // The whistle gets the other text first, so the check below can tell a caption that was
        // written from one left alone.
        f.ホイッスル(1).Caption = "GAME SET";
        Timer_G_Timer(f); // "GOOL!!" still up: never a cold game
        EXPECT_EQ(f.Timer_F.Enabled(), False);
        // This skips to the state after 40 ticks, so the next tick is the one that ends the pause.
        f.Goal_ms = 2000;
        Timer_G_Timer(f); // the last tick of the pause
        const auto where = ::testing::Message() << c.score1P << "-" << c.score2P << " " << c.coldOn;
        EXPECT_EQ(f.Timer_F.Enabled(), B(c.cold)) << where;
        EXPECT_EQ(f.ホイッスル(1).Caption, c.cold ? "COLD GAME" : "GAME SET") << where;
    }
}

// A finish tick adds 250 ms, so twelve of them make the 3000 at which the scores are compared and
// the result appears.
TEST(Finish, EveryResultTextOnTheTwelfthTick) {
    struct Case {
        bool computer;
        const char *score1P, *score2P;
        const char* result;
    };
    const Case cases[] = {
        {true, "5", "5", "引き分け"},  {true, "3", "2", "YOU WIN"}, {true, "2", "3", "YOU LOSE"},
        {false, "0", "0", "引き分け"}, {false, "3", "2", "1P WIN"}, {false, "2", "3", "2P WIN"},
        {false, "10", "9", "1P WIN"}, // a number, not a text, decides
        {true, "9", "10", "YOU LOSE"},
    };
    for (const Case& c : cases) {
        Form1 f = Started(c.computer);
        f.Score_1P.Caption = c.score1P;
        f.Score_2P.Caption = c.score2P;
        for (int tick = 1; tick <= 11; ++tick) {
            Timer_F_Timer(f);
            ASSERT_EQ(f.ホイッスル(2).Visible, False) << tick;
        }
        Timer_F_Timer(f);
        EXPECT_EQ(f.Finish_ms, 3000);
        EXPECT_EQ(f.ホイッスル(2).Visible, True) << c.result;
        EXPECT_EQ(f.ホイッスル(2).Caption, c.result);
        // Decided once: later ticks do not read the scores again.
        f.Score_1P.Caption = "99";
        // With 99 points for player 1, a second look at the scores would turn a draw or a loss
        // into a win.
        Timer_F_Timer(f);
        EXPECT_EQ(f.ホイッスル(2).Caption, c.result);
        // "YOU LOSE" and the draw don't contain "WIN" and get no animation. A win over the
        // computer shows the picture frames, a win between two players the confetti.
        const bool animated = std::string(c.result).find("WIN") != std::string::npos;
        const bool framed = std::string(c.result) == "YOU WIN";
        EXPECT_EQ(f.説明.Visible, B(framed)) << c.result;
        EXPECT_EQ(f.紙ふぶき.Visible, B(animated && !framed)) << c.result;
    }
}

// Each stage cycles through three frames of its own. Without a chosen stage the cycle starts one
// frame early, at 1, and then stays in 2 to 4. The position outlives the return to the title:
// Evening stops at 7 in the first match and goes on with 8 in the second.
TEST(Finish, VictoryFramesCycleTheStageAndResumeInTheNextMatch) {
    struct Case {
        std::optional<ItemId> stage; // none clicked since the program started
        std::vector<int> first, second;
    };
    const Case cases[] = {
        {std::nullopt, {1, 2, 3, 4, 2}, {3, 4, 2}},
        {ItemId::Morning, {2, 3, 4, 2}, {3, 4}},
        {ItemId::Evening, {6, 7, 8, 6, 7}, {8, 6}},
        {ItemId::Night, {10, 11, 12, 10}, {11, 12, 10}},
    };
    for (const Case& c : cases) {
        Form1 f;
        Form_Load(f);
        if (c.stage)
            Setting_Click(f, *c.stage);
        for (const auto* frames : {&c.first, &c.second}) {
            一人用_Click(f);
            // The scores must be set in each round, because the return to the title puts them back
            // to 0.
            f.Score_1P.Caption = "3";
            f.Score_2P.Caption = "2";
            for (int tick = 1; tick <= 11; ++tick)
                Timer_F_Timer(f);
            EXPECT_EQ(f.説明.Visible, False);
            std::vector<int> shown;
            for (size_t i = 0; i < frames->size(); ++i) {
                Timer_F_Timer(f);
                EXPECT_EQ(f.説明.Visible, True);
                // A picture from another list is recorded as -1, so a matching number from the
                // wrong list can't pass.
                shown.push_back(f.説明.Picture.list == PicList::BackList ? f.説明.Picture.n : -1);
            }
            EXPECT_EQ(shown, *frames) << (c.stage ? static_cast<int>(*c.stage) : -1);
            閉じる_Click(f);
            EXPECT_EQ(f.説明.Visible, False);
        }
    }
}

TEST(Finish, ConfettiAlternatesOverTheWinnerOfATwoPlayerMatch) {
    for (const bool top : {false, true}) {
        Form1 f = Started(false);
        f.Windy_1P.Left = 40;
        f.Windy_2P.Left = 160;
        f.Score_1P.Caption = top ? "2" : "3";
        f.Score_2P.Caption = top ? "3" : "2";
        for (int tick = 1; tick <= 11; ++tick)
            Timer_F_Timer(f);
        EXPECT_EQ(f.紙ふぶき.Visible, False);
        for (const int picture : {5, 6, 5, 6}) {
            Timer_F_Timer(f);
            EXPECT_EQ(f.紙ふぶき.Visible, True);
            EXPECT_EQ(f.紙ふぶき.Picture, WindyList(picture)) << top;
            // The confetti hangs 12 px left of the winner's sprite: 160 gives 148 and 40 gives 28.
            EXPECT_EQ(f.紙ふぶき.Left, top ? 148 : 28);
            EXPECT_EQ(f.紙ふぶき.Top, top ? 4 : 281);
        }
        閉じる_Click(f);
        EXPECT_EQ(f.紙ふぶき.Visible, False);
        EXPECT_EQ(f.Confetti_Pic, 5);
    }
}

TEST(Finish, CounterPastTheResultNeitherReturnsToItNorOverflows) {
    Form1 f = Started(false);
    for (int tick = 1; tick <= 12; ++tick)
        Timer_F_Timer(f);
    for (int tick = 13; tick <= 200; ++tick) {
        Timer_F_Timer(f);
        ASSERT_GT(f.Finish_ms, 3000) << tick;
    }
    // However long the result stays up (UBSan reports a signed overflow).
    f.Finish_ms = INT32_MAX - 100;
    Timer_F_Timer(f);
    EXPECT_GT(f.Finish_ms, 3000);
}

TEST(Finish, FreezesTheFieldAndTakesTheKeysAway) {
    Game g;
    g.frame.Handle(0, [](Form1& f) {
        f.残り時間_分.Caption = "1";
        f.残り時間_秒.Caption = "59";
        f.Clock_ms = 500;
    });
    g.Down(1000, vk::Numpad1); // serve at 1000; the clock reads 2:00 on the tick at 1500
    g.Down(1510, vk::Numpad2); // both walk left, far from the edge when the finish comes
    g.Down(1510, vk::X);
    g.Until(1501);
    EXPECT_EQ(g.f.ホイッスル(1).Caption, "GAME SET");
    // The end of the clock alone doesn't stop the rally; the ball's timer runs until the first
    // finish tick, 250 ms later.
    EXPECT_EQ(g.f.Timer_P.Enabled(), True);
    g.Until(1751); // the first finish tick
    EXPECT_EQ(g.f.Timer_P.Enabled(), False);
    EXPECT_EQ(g.f.Timer_1P_B.Enabled(), False);
    EXPECT_EQ(g.f.Timer_2P_B.Enabled(), False);
    EXPECT_EQ(g.f.Key_1P_Pad, 0);
    EXPECT_EQ(g.f.Key_2P, 0);
    EXPECT_EQ(g.f.ホイッスル(1).Visible, True);
    EXPECT_EQ(g.f.Mofuron.Visible, False);
    EXPECT_EQ(g.f.Bresh_1P.Visible, False);
    EXPECT_EQ(g.f.Bresh_2P.Visible, False);
    // The positions are taken after the freeze, so any later step by a timer that is still on
    // would show.
    const float left1 = g.f.Windy_1P.Left, left2 = g.f.Windy_2P.Left;
    // Player 1's release still acts; player 2's no longer does.
    g.Up(1800, vk::Numpad2);
    g.Up(1800, vk::X);
    EXPECT_EQ(g.f.Timer_1P_L.Enabled(), False);
    EXPECT_EQ(g.f.Timer_2P_L.Enabled(), True);
    // Both serve keys are pressed after the finish, and neither may start the ball or a puff
    // again.
    g.Down(1900, vk::Numpad1);
    g.Down(1900, vk::Z);
    // The twelfth finish tick falls at 4500, so by 5000 the result of the goalless match is up.
    g.Until(5000);
    EXPECT_EQ(g.f.Windy_1P.Left, left1);
    EXPECT_EQ(g.f.Windy_2P.Left, left2) << "its step timer runs on but never moves it";
    EXPECT_EQ(g.f.Timer_P.Enabled(), False);
    EXPECT_EQ(g.f.Timer_1P_B.Enabled(), False);
    EXPECT_EQ(g.f.ホイッスル(2).Caption, "引き分け");
}

TEST(Title, ReturnMidRallyStopsEverything) {
    Game g;
    g.Down(1000, vk::Numpad1);
    // Player 2 walks left until the click, so finding its sprite back at 104 below shows a real
    // reset.
    g.Down(1100, vk::X);
    g.Until(1620);
    ASSERT_EQ(g.f.Timer_P.Enabled(), True);
    g.f.Score_2P.Caption = "4"; // as if scored earlier
    g.Click(1620, ItemId::閉じる);
    // Going through the timer table means that a timer added to it is covered here without a
    // change to this test.
    for (const auto& e : Timers())
        EXPECT_EQ((g.f.*e.timer).Enabled(), False) << e.name;
    EXPECT_FALSE(g.frame.NextDue().has_value());
    EXPECT_EQ(g.f.Windy_1P.Left, 104);
    EXPECT_EQ(g.f.Windy_2P.Left, 104);
    EXPECT_EQ(g.f.Score_1P.Caption, "0");
    EXPECT_EQ(g.f.Score_2P.Caption, "0");
    EXPECT_EQ(g.f.残り時間_分.Caption, "0");
    EXPECT_EQ(g.f.残り時間_秒.Caption, "0");
    EXPECT_EQ(g.f.Mofuron.Visible, False);
    EXPECT_EQ(g.f.一人用.Enabled, True);
    EXPECT_EQ(g.f.二人用.Enabled, True);
    EXPECT_EQ(g.f.先攻_1P.Visible, False);
    EXPECT_EQ(g.f.Key_1P_Pad, 0);
    EXPECT_EQ(g.f.閉じる.Caption, "ﾓﾌﾛﾝ！の終了");
}

// Leaving the match stops the pause but keeps its count. The next pause starts from 450, stands at
// 2000 after 31 ticks and ends on the 32nd.
TEST(Title, ReturnMidPauseKeepsTheCountSoTheNextPauseEndsSooner) {
    Game g;
    g.Down(1000, vk::Numpad1);
    g.frame.Handle(1000, [](Form1& f) { f.Mofuron.Top = -12; }); // one step from the top
    g.Until(1051);
    ASSERT_EQ(g.f.GOOL(3).Visible, True);
    ASSERT_EQ(g.f.Score_1P.Caption, "0") << "no hit yet: a combo of 0";
    g.Until(1501); // 9 ticks of the pause
    EXPECT_EQ(g.f.Goal_ms, 450);
    // The click comes before the tick due at 1550, so the count stays at 9 ticks of 50 ms.
    g.Click(1510, ItemId::閉じる);
    EXPECT_EQ(g.f.Timer_G.Enabled(), False);
    EXPECT_EQ(g.f.GOOL(3).Visible, False);
    EXPECT_EQ(g.f.Goal_ms, 450);

    // The next match's first pause takes 32 ticks instead of 41.
    g.Click(2000, ItemId::二人用);
    g.Down(3000, vk::Numpad1);
    g.frame.Handle(3000, [](Form1& f) { f.Mofuron.Top = -12; });
    g.Until(3051);
    ASSERT_EQ(g.f.GOOL(3).Visible, True);
    // The goal falls at 3050, and the extra 1 lets the tick due at exactly the computed time run
    // too.
    g.Until(3050 + 31 * 50 + 1);
    EXPECT_EQ(g.f.GOOL(3).Visible, True);
    g.Until(3050 + 32 * 50 + 1);
    EXPECT_EQ(g.f.GOOL(3).Visible, False);
    EXPECT_EQ(g.f.Goal_ms, 0);
}
