// The computer opponent: its serve, its steering, its shot timers and body touches.
#include "computer/computer.h"
#include "game/handlers.h"

#include <gtest/gtest.h>

using namespace mofuron;

namespace {

// A "1P VS COM" match just started, with the ball put in play by hand.
Form1 InPlay(float left, float top, int dirX, int dirY, int speedX) {
    // The form is loaded and the match started first, so the ball's values given by the test are
    // the last ones written. Speed_Y is 4 unless a test changes it afterwards.
    Form1 f;
    Form_Load(f);
    一人用_Click(f);
    f.Mofuron.Move(left, top);
    f.Dir_X = dirX;
    f.Dir_Y = dirY;
    f.Speed_X = speedX;
    f.Speed_Y = 4;
    // Timer_P running is what counts as the ball being in play; tests that need a resting ball
    // switch it off again.
    f.Timer_P.SetEnabled(true);
    return f;
}

// Which way the tick stepped, read from the computer's own marks: the face it
// chose and the opposite stepping timer it switched off.
enum class Step { None, Left, Right };
// Works only after SteerOnce has switched both stepping timers on. Both still on means no step;
// otherwise the face and the one timer left on must tell the same story, 3 with the left timer or
// 4 with the right one.
Step StepTaken(const Form1& f) {
    const bool l = f.Timer_2P_L.Enabled() == True;
    const bool r = f.Timer_2P_R.Enabled() == True;
    if (l && r)
        return Step::None;
    if (f.Face_2P == 3 && l && !r)
        return Step::Left;
    if (f.Face_2P == 4 && r && !l)
        return Step::Right;
    // Reached when the face and timers disagree, or when both timers are off. The test is marked
    // as failed, and None is returned only to have a value.
    ADD_FAILURE() << "face " << f.Face_2P << " does not match the timers switched off";
    return Step::None;
}

// Runs one steering tick with both stepping timers on, so that the step taken
// shows in the one it switched off.
void SteerOnce(Form1& f) {
    f.Timer_2P_L.SetEnabled(true);
    f.Timer_2P_R.SetEnabled(true);
    Timer_C_LR_Timer(f);
}

const char* Name(Step s) {
    return s == Step::Left ? "left" : s == Step::Right ? "right" : "none";
}

} // namespace

TEST(ComputerSteering, AnticipationTable) {
    // Character at Left 104, 24 wide; the ball 16 wide.
    struct Case {
        const char* what;
        float left, top;
        int dirX, dirY, speedX;
        Step step;
    };
    // For a flat ball (Speed_X 8 or 10) the rows fit a comparison with H = Top / 1.2. Moving
    // right, the distance is Left - 104 + 24: Left 179 gives 99 against H = 100, so the step goes
    // against the ball, while Left 180 gives 100 and the step goes with it. Moving left it is 104
    // - Left + 16: Left 11 gives 109 against 132 / 1.2 = 110. The last two rows have equal Lefts,
    // where a chase would take no step, so a left step shows that no chase took place.
    const Case cases[] = {
        {"steep ball right: with it, however far down", 104, 300, 1, 1, 5, Step::Right},
        {"steep ball left: with it, however far down", 104, 300, -1, 1, 5, Step::Left},
        {"steep ball right, rising past the chase zone", 200, 121, 1, -1, 5, Step::Right},
        {"flat ball right, far down: against it", 179, 120, 1, 1, 8, Step::Left},
        {"flat ball right, equal to H: with it", 180, 120, 1, 1, 8, Step::Right},
        {"flat ball right, near: with it", 181, 120, 1, 1, 10, Step::Right},
        {"flat ball left, far down: against it", 11, 132, -1, 1, 10, Step::Right},
        {"flat ball left, equal to H: with it", 10, 132, -1, 1, 10, Step::Left},
        {"flat ball left, near: with it", 9, 132, -1, 1, 8, Step::Left},
        {"ball at rest after a goal counts as not right", 104, 300, 0, 1, 8, Step::Right},
        {"rising at Top 121 is not chased", 104, 121, 1, -1, 8, Step::Left},
        {"falling at Top 120 is not chased", 104, 120, 1, 1, 8, Step::Left},
    };
    for (const Case& c : cases) {
        Form1 f = InPlay(c.left, c.top, c.dirX, c.dirY, c.speedX);
        SteerOnce(f);
        EXPECT_EQ(StepTaken(f), c.step) << c.what << ": took " << Name(StepTaken(f));
        // Last_2P holds the direction of the step as -1 or 1, and one step is 8 pixels: from 104
        // to 96 or 112.
        EXPECT_EQ(f.Last_2P, c.step == Step::Left ? -1 : 1) << c.what;
        EXPECT_EQ(f.Windy_2P.Left, c.step == Step::Left ? 96 : 112) << c.what;
        EXPECT_EQ(f.Windy_2P.Picture, WindyList(f.Face_2P)) << c.what;
    }
}

TEST(ComputerSteering, ChaseWithEqualLeftsTakesNoStep) {
    // A rising ball at Top 120 is the lowest that is chased; 121 in the table above is already
    // outside.
    for (float top : {120.0f, 44.0f}) {
        Form1 f = InPlay(104, top, 1, -1, 8);
        // Face 3 with Last_2P 1 is a pair that no single step leaves behind: a left step would set
        // Last_2P to -1 and a right step would set the face to 4, so either would show below.
        f.Face_2P = 3;
        f.Last_2P = 1;
        SteerOnce(f);
        EXPECT_EQ(StepTaken(f), Step::None) << top;
        EXPECT_EQ(f.Face_2P, 3);
        EXPECT_EQ(f.Last_2P, 1);
        EXPECT_EQ(f.Windy_2P.Left, 104);
        EXPECT_EQ(f.Windy_2P.Picture, WindyList(3)) << "the picture follows Face_2P";
    }
}

// Below Top 40 a hand is chosen only when the last step went against the ball: step -1 with
// direction 1 picks Timer_C1_SR, and step 1 with direction -1 picks Timer_C1_SL. At Top 40 or less
// Timer_C alone stays on.
TEST(ComputerSteering, ShotTimerChoice) {
    // A chase with equal Lefts takes no step, so Last_2P stays as set here.
    struct Case {
        float top;
        int lastStep, dirX;
        bool sl, sr, body;
    };
    const Case cases[] = {
        {100, -1, 1, false, true, false}, // stepped left, ball from the left
        {100, 1, -1, true, false, false}, // stepped right, ball from the right
        {100, 1, 1, false, false, false}, // stepped with the ball
        {100, -1, -1, false, false, false}, {41, -1, 1, false, true, false}, // just below the line
        {40, -1, 1, false, false, true}, // level with the character
        {8, 1, -1, false, false, true},
    };
    for (const Case& c : cases) {
        Form1 f = InPlay(104, c.top, c.dirX, -1, 8);
        f.Last_2P = c.lastStep;
        // All three timers start on, so each false in the table shows the tick switching one off.
        f.Timer_C1_SL.SetEnabled(true);
        f.Timer_C1_SR.SetEnabled(true);
        f.Timer_C.SetEnabled(true);
        Timer_C_LR_Timer(f);
        EXPECT_EQ(f.Timer_C1_SL.Enabled(), B(c.sl)) << c.top << " " << c.lastStep << c.dirX;
        EXPECT_EQ(f.Timer_C1_SR.Enabled(), B(c.sr)) << c.top << " " << c.lastStep << c.dirX;
        EXPECT_EQ(f.Timer_C.Enabled(), B(c.body)) << c.top << " " << c.lastStep << c.dirX;
    }
}

TEST(ComputerSteering, BallAtRestNeitherSteersNorChoosesHands) {
    Form1 f = InPlay(104, 100, -1, 1, 8);
    f.Timer_P.SetEnabled(false);
    f.Face_2P = 3;
    // With the ball in play, this falling ball would cause a right step, 16 being less than 100 /
    // 1.2, and the choice would then switch this timer off. Finding it still on shows that the
    // choice was skipped.
    f.Timer_C1_SR.SetEnabled(true);
    SteerOnce(f);
    EXPECT_EQ(StepTaken(f), Step::None);
    EXPECT_EQ(f.Timer_C1_SR.Enabled(), True) << "left as it was until the ball is in play";
    EXPECT_EQ(f.Windy_2P.Picture, WindyList(3));
}

// One tick serves, then steers and then chooses the timers, each part working on what the part
// before it has just set.
TEST(ComputerServe, TheTickThatServesAlsoSteers) {
    Form1 f = InPlay(4, 358, 0, 1, 8);
    f.Timer_P.SetEnabled(false);
    f.先攻_1P.Visible = False;
    f.先攻_2P.Visible = True;
    f.Windy_2P.Left = 60;
    f.Face_2P = 3;
    // Timer_C starts off and Timer_C1_SL on, the reverse of what the end of the test expects, so
    // the tick itself must change both.
    f.Timer_C.SetEnabled(false);
    f.Timer_C1_SL.SetEnabled(true);
    SteerOnce(f);
    EXPECT_EQ(f.Dir_X, -1);
    EXPECT_EQ(f.Dir_Y, 1);
    EXPECT_EQ(f.Speed_X, 8);
    EXPECT_EQ(f.Speed_Y, 4);
    // Ball and puff start at the character's Left plus 4, which centres 16 pixels on its 24: 60 +
    // 4 = 64. The ball's Top of 40 lies just below the puff, 24 + 16.
    EXPECT_EQ(f.Mofuron.Left, 64);
    EXPECT_EQ(f.Mofuron.Top, 40);
    EXPECT_EQ(f.Bresh_2P.Left, 64);
    EXPECT_EQ(f.Bresh_2P.Top, 24);
    EXPECT_EQ(f.Timer_P.Enabled(), True);
    EXPECT_EQ(f.Timer_2P_B.Enabled(), True);
    EXPECT_EQ(f.先攻_2P.Visible, True) << "the markers are the goal's business";
    // (60 - 64) + 16 = 12 is less than 40 / 1.2: a right step at once.
    EXPECT_EQ(StepTaken(f), Step::Right);
    EXPECT_EQ(f.Windy_2P.Left, 68);
    EXPECT_EQ(f.Last_2P, 1);
    EXPECT_EQ(f.Windy_2P.Picture, WindyList(4));
    // Top 40 is not below the line: only the body may touch.
    EXPECT_EQ(f.Timer_C.Enabled(), True);
    EXPECT_EQ(f.Timer_C1_SL.Enabled(), False);
    EXPECT_EQ(f.Timer_C1_SR.Enabled(), False);
}

TEST(ComputerServe, WaitsForItsMarkerTheEndOfThePauseAndItsLastPuff) {
    struct Case {
        const char* what;
        bool goalPause, marker2P, ballInPlay, puffFlying;
    };
    // A serve needs the computer's marker shown, the goal pause over, the ball at rest and the
    // puff's timer off. Each row breaks exactly one of these, so each condition is shown to block
    // the serve by itself.
    const Case cases[] = {
        {"player 1 to serve", false, false, false, false},
        {"goal pause", true, true, false, false},
        {"puff still flying", false, true, false, true},
        {"rally running", false, true, true, false},
    };
    for (const Case& c : cases) {
        // Top 200, upward flight and speed 10 all differ from what a serve sets (40, downward, 8),
        // so a serve would be noticed.
        Form1 f = InPlay(30, 200, 1, -1, 10);
        f.Timer_P.SetEnabled(c.ballInPlay);
        f.Timer_2P_B.SetEnabled(c.puffFlying);
        f.GOOL(3).Visible = B(c.goalPause);
        f.先攻_2P.Visible = B(c.marker2P);
        f.Face_2P = 3;
        // The picture deliberately disagrees with the face, so the last check passes only if the
        // tick redraws it even without a serve.
        f.Windy_2P.Picture = WindyList(4);
        Timer_C_LR_Timer(f);
        EXPECT_EQ(f.Timer_P.Enabled(), B(c.ballInPlay)) << c.what;
        EXPECT_EQ(f.Mofuron.Top, 200) << c.what;
        EXPECT_EQ(f.Speed_X, 10) << c.what;
        EXPECT_EQ(f.Dir_Y, -1) << c.what;
        EXPECT_EQ(f.Bresh_2P.Top, 390) << c.what;
        // The face is read after the tick because in the row with the running rally the computer
        // still steers.
        EXPECT_EQ(f.Windy_2P.Picture, WindyList(f.Face_2P)) << c.what << ": picture refreshed";
    }
}

namespace {

// The shot-slope example: character at Left 104, so a ball at Left 68 lies 20 px
// left of it for Timer_C1_SR, and one at Left 144 20 px right of it for Timer_C1_SL.
struct ShotCase {
    const char* what;
    // The handler to call, so that one table covers the shots at balls from either side.
    void (*timer)(Form1&);
    float left, top;
    int dirY, speedX;
    bool shoots;
};

} // namespace

TEST(ComputerShots, SlopeThresholds) {
    // The slope is depth over gap, with depth = Top - 40. For Timer_C1_SR the gap is 104 - (Left +
    // 16), so Left 68 gives 20; for Timer_C1_SL it is Left - 124, so Left 144 gives 20. Top 76 is
    // 36 / 20, exactly 9/5, and shoots; Top 75 is 35 / 20 and does not. Rows with speed 7 or
    // direction 0 have a slope of 260 / 20 = 13, above each threshold used here, yet must not
    // shoot. A gap or depth of zero must not shoot either.
    const ShotCase cases[] = {
        {"down, speed 5: 36/20 reaches 9/5", Timer_C1_SR_Timer, 68, 76, 1, 5, true},
        {"down, speed 5: 35/20 does not", Timer_C1_SR_Timer, 68, 75, 1, 5, false},
        {"down, speed 8: 30/20 reaches 3/2", Timer_C1_SR_Timer, 68, 70, 1, 8, true},
        {"down, speed 8: 29/20", Timer_C1_SR_Timer, 68, 69, 1, 8, false},
        {"down, speed 10: 28/20 reaches 7/5", Timer_C1_SR_Timer, 68, 68, 1, 10, true},
        {"down, speed 10: 27/20", Timer_C1_SR_Timer, 68, 67, 1, 10, false},
        {"rising, speed 10: 36/20 reaches 9/5", Timer_C1_SR_Timer, 68, 76, -1, 10, true},
        {"rising, speed 10: 35/20", Timer_C1_SR_Timer, 68, 75, -1, 10, false},
        {"rising, speed 8: 50/20 reaches 5/2", Timer_C1_SR_Timer, 68, 90, -1, 8, true},
        {"rising, speed 8: 49/20", Timer_C1_SR_Timer, 68, 89, -1, 8, false},
        {"rising, speed 5: 92/20 reaches 23/5", Timer_C1_SR_Timer, 68, 132, -1, 5, true},
        {"rising, speed 5: 91/20", Timer_C1_SR_Timer, 68, 131, -1, 5, false},
        {"from the right: 36/20 reaches 9/5", Timer_C1_SL_Timer, 144, 76, 1, 5, true},
        {"from the right: 35/20", Timer_C1_SL_Timer, 144, 75, 1, 5, false},
        {"from the right, its own gap", Timer_C1_SL_Timer, 68, 300, 1, 5, false},
        {"from the left, past the edge: negative slope", Timer_C1_SR_Timer, 120, 300, 1, 10, false},
        {"a step without a threshold", Timer_C1_SR_Timer, 68, 300, 1, 7, false},
        {"a direction without a threshold", Timer_C1_SR_Timer, 68, 300, 0, 10, false},
        {"zero depth", Timer_C1_SR_Timer, 68, 40, 1, 10, false},
        {"zero gap from the left", Timer_C1_SR_Timer, 88, 300, 1, 10, false},
        {"zero gap from the right", Timer_C1_SL_Timer, 124, 300, 1, 10, false},
    };
    for (const ShotCase& c : cases) {
        Form1 f = InPlay(c.left, c.top, 1, c.dirY, c.speedX);
        f.Windy_2P.Left = 104;
        c.timer(f);
        EXPECT_EQ(f.Timer_2P_B.Enabled(), B(c.shoots)) << c.what;
        if (c.shoots) {
            // The puff leaves from the character's Left plus 4.
            EXPECT_EQ(f.Bresh_2P.Left, 108) << c.what;
            EXPECT_EQ(f.Bresh_2P.Top, 24) << c.what;
        } else {
            EXPECT_EQ(f.Bresh_2P.Top, 390) << c.what << ": the puff stays parked";
        }
        // A shot only launches the puff; the ball keeps its direction and speed.
        EXPECT_EQ(f.Dir_Y, c.dirY) << c.what;
        EXPECT_EQ(f.Speed_X, c.speedX) << c.what;
    }
}

TEST(ComputerHands, NothingWhileTheirPuffFlies) {
    // Each of these would act with the puff parked.
    Form1 shot = InPlay(68, 300, 1, 1, 10);
    // Both shot cases have a slope of 260 / 20 = 13, well over the 7/5 needed at speed 10, and the
    // third ball is inside the body box, so only the flying puff can hold them back.
    Form1 fromRight = InPlay(144, 300, 1, 1, 10);
    Form1 body = InPlay(104, 30, 1, -1, 10);
    for (Form1* f : {&shot, &fromRight, &body}) {
        // A place that is neither the parking spot (Top 390) nor the launch spot (Top 24), so any
        // move of the puff shows.
        f->Bresh_2P.Move(40, 120);
        f->Timer_2P_B.SetEnabled(true);
        f->Combo_2P = 2;
    }
    Timer_C1_SR_Timer(shot);
    Timer_C1_SL_Timer(fromRight);
    Timer_C_Timer(body);
    for (Form1* f : {&shot, &fromRight, &body}) {
        EXPECT_EQ(f->Bresh_2P.Left, 40);
        EXPECT_EQ(f->Bresh_2P.Top, 120);
        EXPECT_EQ(f->Combo_2P, 2);
        EXPECT_EQ(f->Speed_X, 10);
    }
    EXPECT_EQ(body.Dir_Y, -1);
    // The same ball, the puff ended: they act.
    for (Form1* f : {&shot, &fromRight, &body})
        f->Timer_2P_B.SetEnabled(false);
    // Only the puff's timer was changed, not its place, so it is the timer that decides whether a
    // puff counts as flying.
    Timer_C1_SR_Timer(shot);
    Timer_C1_SL_Timer(fromRight);
    Timer_C_Timer(body);
    EXPECT_EQ(shot.Timer_2P_B.Enabled(), True);
    EXPECT_EQ(fromRight.Timer_2P_B.Enabled(), True);
    EXPECT_EQ(body.Combo_2P, 3);
}

TEST(ComputerBody, TheBoxIsInclusive) {
    // Character at Left 104, Top 16: the box runs from Left 92 to 124, Top 8 to 40.
    struct Case {
        float left, top;
        bool touched;
    };
    // Each edge is tried at its last touching pixel and one beyond: Left 92 and 91, Left 124 and
    // 125, Top 8 and 7, Top 40 and 41.
    const Case cases[] = {
        {92, 8, true},    {91, 8, false},   {92, 7, false},  {124, 40, true},
        {125, 40, false}, {124, 41, false}, {108, 24, true}, {92, 40, true},
    };
    for (const Case& c : cases) {
        Form1 f = InPlay(c.left, c.top, -1, -1, 10);
        f.Speed_Y = 2;
        // Hold_2P, Combo_1P and the two labels start at values that a touch clears, so both
        // outcomes can be told apart.
        f.Hold_2P = 3;
        f.Combo_1P = 4;
        f.Combo_2P = 1;
        f.C_Count(1).Visible = True;
        f.Label1(1).Visible = True;
        Timer_C_Timer(f);
        const char* what = c.touched ? "touched" : "not touched";
        EXPECT_EQ(f.Combo_2P, c.touched ? 2 : 1) << c.left << "," << c.top << " " << what;
        EXPECT_EQ(f.Combo_1P, c.touched ? 0 : 4) << c.left << "," << c.top;
        EXPECT_EQ(f.Hold_2P, c.touched ? 0 : 3) << c.left << "," << c.top;
        EXPECT_EQ(f.Dir_Y, c.touched ? 1 : -1) << c.left << "," << c.top;
        EXPECT_EQ(f.C_Count(1).Visible, B(!c.touched)) << c.left << "," << c.top;
        EXPECT_EQ(f.Label1(1).Visible, B(!c.touched)) << c.left << "," << c.top;
        EXPECT_EQ(f.Mofuron.Left, c.left) << "the touch does not move the ball";
        EXPECT_EQ(f.Bresh_2P.Top, 390) << "nothing is parked";
        // Speed_X is checked only for a miss, because a touch aims the ball anew and its speed
        // then depends on where it was hit, as HitComAimBands shows.
        if (!c.touched) {
            EXPECT_EQ(f.Speed_X, 10) << c.left << "," << c.top;
        }
    }
}

// The first touch is at 106 - 104 = 2, left of the centre at 4, which gives speed 5 to the left.
// The second is at 122 - 104 = 18, which gives speed 10 to the right. It counts although the ball
// is already on its way down.
TEST(ComputerBody, TouchedAgainWhileTheBallStaysInTheBox) {
    Form1 f = InPlay(106, 30, 1, -1, 10);
    Timer_C_Timer(f);
    EXPECT_EQ(f.Combo_2P, 1);
    EXPECT_EQ(f.Speed_X, 5);
    EXPECT_EQ(f.Dir_X, -1);
    f.Mofuron.Move(122, 34); // its own flight has not taken it out yet
    Timer_C_Timer(f);
    EXPECT_EQ(f.Combo_2P, 2);
    EXPECT_EQ(f.Speed_X, 10) << "aimed anew from where it stands";
    EXPECT_EQ(f.Dir_X, 1);
}

TEST(ComputerBody, HitComAimBands) {
    // d = Left of the ball - Left of the character.
    struct Case {
        int d, dirBefore;
        int speedX, speedY, dirX;
    };
    // The centre is d = 4, since (24 - 16) / 2 = 4. Up to 5 pixels from it the ball leaves at 5
    // and 7, from 6 to 13 at 8 and 4, and from 14 at 10 and 2. So d = 9 is in the first band and d
    // = 10 in the second, mirrored by -1 and -2 on the left. At the centre itself the old
    // direction stays.
    const Case cases[] = {
        {4, 1, 5, 7, 1},   {4, -1, 5, 7, -1}, // dead centre keeps its way
        {9, -1, 5, 7, 1},  {10, -1, 8, 4, 1}, {17, -1, 8, 4, 1}, {18, -1, 10, 2, 1},
        {-1, 1, 5, 7, -1}, {-2, 1, 8, 4, -1}, {-9, 1, 8, 4, -1}, {-10, 1, 10, 2, -1},
        {3, 1, 5, 7, -1},  {5, -1, 5, 7, 1},
    };
    for (const Case& c : cases) {
        Form1 f = InPlay(static_cast<float>(100 + c.d), 30, c.dirBefore, -1, 8);
        f.Windy_2P.Left = 100;
        // No row expects 0, so the vertical speed checked below must have been written by Hit_COM.
        f.Speed_Y = 0;
        Hit_COM(f);
        EXPECT_EQ(f.Speed_X, c.speedX) << "d = " << c.d;
        EXPECT_EQ(f.Speed_Y, c.speedY) << "d = " << c.d;
        EXPECT_EQ(f.Dir_X, c.dirX) << "d = " << c.d;
        EXPECT_EQ(f.Dir_Y, -1) << "left to the caller";
    }
}

TEST(ComputerSteering, ChaseSteps) {
    // Steps of 8 from Left 104 unless said otherwise.
    struct Case {
        const char* what;
        float from, ball;
        float to;
        int face, last;
    };
    // The left step is tried first and the right one after it, against the new position. From 104
    // with the ball at 101 the character goes to 96, is now left of the ball and returns to 104.
    // With the ball at 107 only the right step applies, and at 112 nothing brings it back. At the
    // edge the position stays 0, yet face and last step still change.
    const Case cases[] = {
        {"3 px left: past it, then back", 104, 101, 104, 4, 1},
        {"3 px right: past it, left there", 104, 107, 112, 4, 1},
        {"8 px left: onto it", 104, 96, 96, 3, -1},
        {"at the left edge: blocked, no step back", 0, -6, 0, 3, -1},
    };
    for (const Case& c : cases) {
        Form1 f = InPlay(c.ball, 100, -1, -1, 10);
        f.Windy_2P.Left = c.from;
        // 0 is neither direction, so the value checked below was written by this tick.
        f.Last_2P = 0;
        SteerOnce(f);
        // StepTaken cannot be used here: a step left and back switches off both stepping timers,
        // so the position, face and last step are compared directly.
        EXPECT_EQ(f.Windy_2P.Left, c.to) << c.what;
        EXPECT_EQ(f.Face_2P, c.face) << c.what;
        EXPECT_EQ(f.Last_2P, c.last) << c.what;
        EXPECT_EQ(f.Windy_2P.Picture, WindyList(c.face)) << c.what;
    }
}

TEST(ComputerSteering, HandsFollowTheStepOfTheSameTick) {
    // A flat ball far down, coming from the left: the computer steps left, against
    // it, and so may shoot at it from the right side of its gap.
    Form1 f = InPlay(60, 200, 1, 1, 8);
    // With this old value, a step in the ball's own direction, no hand would be chosen.
    // Timer_C1_SR being on shows that the choice used the new -1, so steering has to come before
    // it.
    f.Last_2P = 1;
    Timer_C_LR_Timer(f);
    EXPECT_EQ(f.Last_2P, -1);
    EXPECT_EQ(f.Windy_2P.Left, 96);
    EXPECT_EQ(f.Timer_C1_SR.Enabled(), True);
    EXPECT_EQ(f.Timer_C1_SL.Enabled(), False);
    // The wall blocks the step, yet it counts for the choice.
    Form1 g = InPlay(200, 200, -1, 1, 8);
    // Left 208 is the right edge for a character 24 wide, 208 + 24 = 232. The distance 208 - 200 +
    // 16 = 24 is below 200 / 1.2, so the computer wants to step right but cannot move.
    g.Windy_2P.Left = 208;
    g.Last_2P = -1;
    Timer_C_LR_Timer(g);
    EXPECT_EQ(g.Windy_2P.Left, 208);
    // Last_2P records the step that was wanted, even though the position did not change, and that
    // is enough to pick Timer_C1_SL.
    EXPECT_EQ(g.Last_2P, 1);
    EXPECT_EQ(g.Timer_C1_SL.Enabled(), True);
}
