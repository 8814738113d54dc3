// The human players: stepping, serves, the hold rule, puff flights and both key layouts.
#include "frame/frame.h"
#include "game/handlers.h"
#include "players/players.h"
#include "script/script.h"

#include "support/started.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mofuron;
using namespace mofuron::test;

namespace {

// A two-player match that also counts player 1's launches.
struct Counted : Game {
    Counted() { frame.SetObserver(&Counted::Observe, this); }
    // A launch: the puff arriving on the character.
    static void Observe(void* ctx, const Form1& f, int64_t) {
        auto* g = static_cast<Counted*>(ctx);
        const bool placed = f.Bresh_1P.Top == f.Windy_1P.Top;
        // Counts the rising edge, not the state: a puff seen on the character in several
        // successive calls adds one, and it must leave that height before another launch can add
        // to the count.
        g->launches += placed && !g->wasPlaced;
        g->wasPlaced = placed;
    }
    // Driven by player 1's sprites alone; player 2's puffs leave it unchanged.
    int launches = 0;
    bool wasPlaced = false;
    // A key held from t for ms, repeated as the keyboard repeats it.
    // Calls after() following every key-down.
    template <class Fn> void Hold(int64_t t, int code, int64_t ms, Fn after) {
        Down(t, code);
        after();
        // The end is exclusive, so a repeat due exactly at the release time is not sent and the
        // release is the last event of the hold.
        for (int64_t r = t + RepeatDelayMs; r < t + ms; r += RepeatIntervalMs) {
            Down(r, code);
            after();
        }
        Up(t + ms, code);
    }
};

} // namespace

// The bound is tested before a step, not after it, so a stride that does not divide 104
// overshoots. With a move of 10 the tenth left step reaches 4, which still allows an eleventh, to
// -6; to the right, 204 likewise allows 214. A move of 4 or 8 lands exactly on 0 or 208.
TEST(Stepping, ExtremesFromTheStartColumn) {
    struct Case {
        int move;
        float leftmost;
        int leftSteps;
        float rightmost;
        int rightSteps;
    };
    const Case cases[] = {{4, 0, 26, 208, 26}, {8, 0, 13, 208, 13}, {10, -6, 11, 214, 11}};
    for (const bool top : {false, true}) {
        for (const Case& c : cases) {
            Form1 f = Started(false);
            (top ? f.Move_2P : f.Move_1P) = c.move;
            Sprite& w = top ? f.Windy_2P : f.Windy_1P;
            for (const bool right : {false, true}) {
                // One form serves both directions, so the column is put back before the second
                // run.
                w.Left = 104;
                int steps = 0;
                // 40 ticks are more than the longest walk of 26 steps, so the ticks left over show
                // that the player stays at the edge once it is reached.
                for (int tick = 0; tick < 40; ++tick) {
                    const float before = w.Left;
                    if (top)
                        right ? Timer_2P_R_Timer(f) : Timer_2P_L_Timer(f);
                    else
                        right ? Timer_1P_R_Timer(f) : Timer_1P_L_Timer(f);
                    steps += w.Left != before;
                }
                const auto where = ::testing::Message() << (top ? "2P" : "1P") << " move " << c.move
                                                        << (right ? " right" : " left");
                EXPECT_EQ(w.Left, right ? c.rightmost : c.leftmost) << where;
                EXPECT_EQ(steps, right ? c.rightSteps : c.leftSteps) << where;
                EXPECT_EQ(w.Top, top ? 16 : 293) << where;
            }
        }
    }
}

TEST(Stepping, HeldByTheGoalPauseAndTheWhistleButTheTopSideStillNotesItsDirection) {
    struct Case {
        bool pause, whistle;
        bool moves;
    };
    // All four combinations of the two flags: either one alone is enough to hold a player, and a
    // step needs both to be off.
    const Case cases[] = {
        {true, false, false}, {false, true, false}, {true, true, false}, {false, false, true}};
    using Handler = void (*)(Form1&);
    for (const Case& c : cases) {
        for (const Handler h :
             {Timer_1P_L_Timer, Timer_1P_R_Timer, Timer_2P_L_Timer, Timer_2P_R_Timer}) {
            Form1 f = Started(false);
            f.GOOL(3).Visible = B(c.pause);
            f.ホイッスル(1).Visible = B(c.whistle);
            // Zero is neither direction's value, so a -1 or 1 found afterwards must come from the
            // handler. The bottom side's handlers are expected to leave it at zero.
            f.Last_2P = 0;
            h(f);
            // Looks at both sprites, so a handler that moved the wrong player would also be caught
            // in the held cases.
            const bool moved = f.Windy_1P.Left != 104 || f.Windy_2P.Left != 104;
            EXPECT_EQ(moved, c.moves) << c.pause << c.whistle;
            const int last = h == Timer_2P_L_Timer ? -1 : h == Timer_2P_R_Timer ? 1 : 0;
            EXPECT_EQ(f.Last_2P, last);
        }
    }
    // At the edges too: no step, the direction noted.
    Form1 f = Started(false);
    f.Windy_2P.Left = 0;
    Timer_2P_L_Timer(f);
    EXPECT_EQ(f.Windy_2P.Left, 0);
    EXPECT_EQ(f.Last_2P, -1);
    f.Windy_2P.Left = 208;
    Timer_2P_R_Timer(f);
    EXPECT_EQ(f.Windy_2P.Left, 208);
    EXPECT_EQ(f.Last_2P, 1);
}

// A key-down in the pause still turns the picture and starts the step timer; it is the timer's
// handler that declines to move. That is why the walk resumes by itself while the timer stays on.
TEST(Stepping, KeyDuringTheGoalPauseTurnsAtOnceAndWalksWhenItEnds) {
    Counted g;
    g.frame.Handle(0, [](Form1& f) {
        f.GOOL(3).Visible = True;
        f.Goal_ms = 1500;
        f.Timer_G.SetEnabled(true); // ends on its 11th tick, at 550
    });
    g.Down(100, vk::X);
    EXPECT_EQ(g.f.Windy_2P.Picture, WindyList(3));
    EXPECT_EQ(g.f.Timer_2P_L.Enabled(), True);
    g.Until(551);
    // The pause is over at 551 but no step has been taken yet. The next step, due by 601, takes
    // the player from 104 to 96.
    EXPECT_EQ(g.f.Windy_2P.Left, 104);
    EXPECT_EQ(g.f.GOOL(3).Visible, False);
    g.Until(601);
    EXPECT_EQ(g.f.Windy_2P.Left, 96) << "walks on without a new press";
}

// Ball and puff are both placed 4 to the right of the server's Left, so 60 gives 64 and 150 gives
// 154. The ball starts 16 above the bottom player's Top (293 to 277) or 24 below the top player's
// (16 to 40).
TEST(Shots, ServePlacesTheBallOnTheServer) {
    for (const bool top : {false, true}) {
        Form1 f = Started(false);
        f.先攻_1P.Visible = B(!top);
        f.先攻_2P.Visible = B(top);
        f.Windy_1P.Left = 60;
        f.Windy_2P.Left = 150;
        Shoot(f, top ? Side::Top : Side::Bottom);
        EXPECT_EQ(f.Timer_P.Enabled(), True);
        EXPECT_EQ(f.Mofuron.Left, top ? 154 : 64);
        EXPECT_EQ(f.Mofuron.Top, top ? 40 : 277);
        EXPECT_EQ(f.Dir_X, top ? -1 : 1);
        EXPECT_EQ(f.Dir_Y, top ? 1 : -1);
        EXPECT_EQ(f.Speed_X, 8);
        EXPECT_EQ(f.Speed_Y, 4);
        const Sprite& puff = top ? f.Bresh_2P : f.Bresh_1P;
        EXPECT_EQ(puff.Left, top ? 154 : 64);
        // The bottom puff starts at exactly its player's Top, 293, which is what Counted relies on
        // to recognise a launch; the top puff starts 8 below its player's, at 24.
        EXPECT_EQ(puff.Top, top ? 24 : 293);
        EXPECT_EQ((top ? f.Timer_2P_B : f.Timer_1P_B).Enabled(), True);
    }
}

// Serving, launching and counting have separate conditions. A held key still serves but launches
// no puff; a flying puff blocks both yet the press is counted; the goal pause blocks all three.
TEST(Shots, ServeAndShotGuards) {
    struct Case {
        const char* what;
        bool marker, ballInPlay, puffFlying, pause, holding;
        bool serves, launches, counts;
    };
    const Case cases[] = {
        {"fresh press, own turn", true, false, false, false, false, true, true, true},
        {"not this side's turn", false, false, false, false, false, false, true, true},
        {"ball already in play", true, true, false, false, false, false, true, true},
        {"own puff still flying", true, false, true, false, false, false, false, true},
        {"key still held from before", true, false, false, false, true, true, false, true},
        {"goal pause", true, false, false, true, false, false, false, false},
    };
    for (const bool top : {false, true}) {
        for (const Case& c : cases) {
            Form1 f = Started(false);
            (top ? f.先攻_2P : f.先攻_1P).Visible = B(c.marker);
            (top ? f.先攻_1P : f.先攻_2P).Visible = False;
            f.Timer_P.SetEnabled(c.ballInPlay);
            Timer& shot = top ? f.Timer_2P_B : f.Timer_1P_B;
            Sprite& puff = top ? f.Bresh_2P : f.Bresh_1P;
            int32_t& hold = top ? f.Hold_2P : f.Hold_1P;
            shot.SetEnabled(c.puffFlying);
            // 150 here and 358 for the ball are heights that neither a launch nor a serve uses, so
            // any change from them proves that the placement happened.
            puff.Top = 150;
            f.GOOL(3).Visible = B(c.pause);
            // Any nonzero count stands for a key that has not been released; 3 makes an increment
            // to 4 distinguishable from a reset to 1.
            hold = c.holding ? 3 : 0;
            f.Mofuron.Top = 358;
            Shoot(f, top ? Side::Top : Side::Bottom);
            const auto where = ::testing::Message() << (top ? "2P: " : "1P: ") << c.what;
            EXPECT_EQ(f.Mofuron.Top != 358, c.serves) << where;
            EXPECT_EQ(f.Timer_P.Enabled(), B(c.serves || c.ballInPlay)) << where;
            EXPECT_EQ(puff.Top != 150, c.launches) << where;
            EXPECT_EQ(hold, (c.holding ? 3 : 0) + (c.counts ? 1 : 0)) << where;
            // A counted press turns the shot timer on even when no puff was placed. The parked
            // puff then gets one tick, which turns the timer off again.
            EXPECT_EQ(shot.Enabled(), B(c.counts || c.puffFlying)) << where;
        }
    }
}

TEST(Shots, HoldRuleWithAutoRepeat) {
    const auto nothing = [] {};
    {
        // Held for three seconds: one puff, and every repeat counted.
        Counted g;
        // Without player 1's serve marker the press puts no ball in play, so no hit can clear the
        // count during the hold.
        g.f.先攻_1P.Visible = False;
        int downs = 0;
        // The count is checked after each key-down, repeats included: it must read 1, 2, 3 and so
        // on without a gap.
        g.Hold(1000, vk::Numpad1, 3000, [&] { EXPECT_EQ(g.f.Hold_1P, ++downs); });
        EXPECT_EQ(g.launches, 1);
        EXPECT_EQ(g.f.Hold_1P, 0) << "released";
    }
    {
        // Pressed again while the own puff flies: no puff, and none from the
        // repeats after it has ended either; a fresh press after the release does.
        Counted g;
        g.f.先攻_1P.Visible = False;
        g.Down(1000, vk::Numpad1);
        g.Up(1100, vk::Numpad1);
        // The press at 1200 finds the puff flying and raises the count to 1. From then on the
        // count blocks the repeats, even once the flight is over, until the release at 2500 clears
        // it.
        g.Hold(1200, vk::Numpad1, 1300, nothing);
        EXPECT_EQ(g.launches, 1);
        g.Down(2600, vk::Numpad1);
        EXPECT_EQ(g.launches, 2);
    }
    {
        // Held through a hit: the hit clears the count, so the first repeat after
        // the parked puff's timer has gone off launches again.
        Counted g;
        // The serve marker is left as the match start set it, so the first key-down also serves
        // and gives the puff a ball to hit.
        g.Hold(1000, vk::Numpad1, 2000, nothing);
        EXPECT_EQ(g.f.Combo_1P, 1);
        EXPECT_EQ(g.launches, 2);
    }
}

// The count is cleared by the release, not by the start of a match. A release that comes while
// player 2's keys are switched off is lost, and the old count of 1 blocks the next match's first
// puff.
TEST(Shots, CountOfAShotKeyHeldOverTheEndOfAMatchCarriesIntoTheNext) {
    Counted g;
    g.Down(1000, vk::Z); // not player 2's serve: a puff only
    ASSERT_EQ(g.f.Hold_2P, 1);
    g.frame.Handle(1000, [](Form1& f) { f.Timer_F.SetEnabled(true); });
    g.Until(1251); // the first finish tick clears the key flags
    ASSERT_EQ(g.f.Key_2P, 0);
    g.Up(2000, vk::Z);
    EXPECT_EQ(g.f.Hold_2P, 1) << "player 2's release no longer acts";
    g.Until(2100);
    g.frame.Click(2100, ItemId::閉じる);
    g.frame.Click(2200, ItemId::二人用);
    g.Down(2300, vk::Z);
    // 2, not 1: the new match kept the count left from the previous one.
    EXPECT_EQ(g.f.Hold_2P, 2);
    EXPECT_EQ(g.f.Bresh_2P.Top, 390) << "no puff on the first press of the new match";
    g.Up(2400, vk::Z);
    EXPECT_EQ(g.f.Hold_2P, 0);
    // This launch also needs the shot timer, turned on by the press at 2300, to have gone off
    // again; otherwise the puff would count as flying.
    g.Down(2500, vk::Z);
    EXPECT_EQ(g.f.Bresh_2P.Top, 24);
}

// A puff moves 16 a tick and ends on the first tick that takes it past its reach. From 293 with
// reach 111, eleven ticks give 117 and the twelfth gives 101, so it parks. From 24 with reach 206,
// eleven give 200 and the twelfth 216.
TEST(Shots, PuffFlightsEndAtTheirReach) {
    // Inside this test the local enum hides the Side that Shoot takes. Two and Com drive the same
    // sprite and handler, and differ in the kind of match started.
    enum Side { One, Two, Com };
    struct Case {
        Side side;
        int reach;
        int endTick;
        float lastTop;  // the Top of the last tick in flight
        int hiddenFrom; // the computer's: its first hidden tick
    };
    const Case cases[] = {
        {One, 111, 12, 117, 0}, {One, 56, 15, 69, 0},
        {One, -16, 20, -11, 0}, {Two, 206, 12, 200, 0},
        {Two, 261, 15, 248, 0}, {Two, 333, 20, 328, 0},
        {Com, 206, 20, 0, 12},  {Com, 261, 20, 0, 15},
        {Com, 333, 20, 0, 0}, // hidden and shown again within tick 20
    };
    for (const Case& c : cases) {
        Form1 f = Started(c.side == Com);
        const bool top = c.side != One;
        (top ? f.Reach_2P : f.Reach_1P) = c.reach;
        Sprite& puff = top ? f.Bresh_2P : f.Bresh_1P;
        Timer& timer = top ? f.Timer_2P_B : f.Timer_1P_B;
        puff.Top = top ? 24 : 293;
        timer.SetEnabled(true);
        int tick = 0, hiddenFrom = 0;
        float lastTop = 0;
        // The limit of 50 turns a flight that never ends into a failed tick count instead of an
        // endless loop.
        while (timer.Enabled() == True && tick < 50) {
            ++tick;
            top ? Timer_2P_B_Timer(f) : Timer_1P_B_Timer(f);
            // The final tick parks the puff, so its Top is recorded while the timer is still on.
            if (timer.Enabled() == True)
                lastTop = puff.Top;
            if (puff.Visible == False && hiddenFrom == 0)
                hiddenFrom = tick;
        }
        const auto where = ::testing::Message() << c.side << " reach " << c.reach;
        EXPECT_EQ(tick, c.endTick) << where;
        EXPECT_EQ(puff.Top, top ? 365 : -48) << where;
        if (c.side == Com) {
            EXPECT_EQ(hiddenFrom, c.hiddenFrom) << where;
            EXPECT_EQ(puff.Visible, True) << where;
        } else {
            EXPECT_EQ(lastTop, c.lastTop) << where;
        }
    }
}

// One tick from a parked position is already beyond the reach: -48 goes to -64 and 390 to 406, so
// the handler ends the flight at once. This frees the shot timer, without which the next launch
// would stay blocked.
TEST(Shots, AParkedPuffStepsOncePastItsReachAndParksAgain) {
    // A hit parks the puff and leaves its timer on; so does a shot key-down that
    // placed nothing.
    struct Case {
        bool computer;
        bool top;
        float parked;
        float after;
    };
    // The top side has two resting heights, 390 and 365; after the tick both become 365, the
    // height at which a flight ends.
    const Case cases[] = {
        {false, false, -48, -48},
        {false, true, 390, 365},
        {false, true, 365, 365},
        {true, true, 390, 365},
    };
    for (const Case& c : cases) {
        Form1 f = Started(c.computer);
        Sprite& puff = c.top ? f.Bresh_2P : f.Bresh_1P;
        Timer& timer = c.top ? f.Timer_2P_B : f.Timer_1P_B;
        puff.Top = c.parked;
        timer.SetEnabled(true);
        c.top ? Timer_2P_B_Timer(f) : Timer_1P_B_Timer(f);
        EXPECT_EQ(timer.Enabled(), False) << c.parked;
        EXPECT_EQ(puff.Top, c.after) << c.parked;
        EXPECT_EQ(puff.Visible, True) << c.parked;
    }
}

// The whole list of running timers is compared, so a case also fails when a key starts something
// extra. The keys of the layout not in use must start nothing.
TEST(Keys, KeyDownsOfEachLayout) {
    enum class Mode { Title, Computer, TwoPlayers };
    struct Case {
        Mode mode;
        int key;
        std::vector<TimerId> on; // of the players' timers and the ball's
    };
    using enum TimerId;
    const Case cases[] = {
        {Mode::Computer, vk::Left, {Timer_1P_L}},
        {Mode::Computer, vk::Right, {Timer_1P_R}},
        {Mode::Computer, vk::Space, {Timer_P, Timer_1P_B}},
        {Mode::Computer, vk::Numpad2, {}},
        {Mode::Computer, vk::Numpad3, {}},
        {Mode::Computer, vk::Numpad1, {}},
        {Mode::Computer, vk::X, {}},
        {Mode::Computer, vk::C, {}},
        {Mode::Computer, vk::Z, {}},
        {Mode::TwoPlayers, vk::Numpad2, {Timer_1P_L}},
        {Mode::TwoPlayers, vk::Numpad3, {Timer_1P_R}},
        {Mode::TwoPlayers, vk::Numpad1, {Timer_P, Timer_1P_B}},
        {Mode::TwoPlayers, vk::X, {Timer_2P_L}},
        {Mode::TwoPlayers, vk::C, {Timer_2P_R}},
        {Mode::TwoPlayers, vk::Z, {Timer_2P_B}}, // player 1 serves first: a puff only
        {Mode::TwoPlayers, vk::Left, {}},
        {Mode::TwoPlayers, vk::Right, {}},
        {Mode::TwoPlayers, vk::Space, {}},
        {Mode::TwoPlayers, 65, {}},
        {Mode::Title, vk::Left, {}},
        {Mode::Title, vk::Numpad1, {}},
        {Mode::Title, vk::Z, {}},
    };
    // The comparison depends on order: the timers listed in a case must follow this order, for
    // example Timer_P before Timer_1P_B.
    const TimerId watched[] = {Timer_P,    Timer_1P_L, Timer_1P_R, Timer_1P_B,
                               Timer_2P_L, Timer_2P_R, Timer_2P_B};
    for (const Case& c : cases) {
        Form1 f;
        Form_Load(f);
        if (c.mode == Mode::Computer)
            一人用_Click(f);
        if (c.mode == Mode::TwoPlayers)
            二人用_Click(f);
        Form_KeyDown(f, c.key, 0);
        std::vector<TimerId> on;
        for (TimerId id : watched)
            if (TimerOf(f, id).Enabled() == True)
                on.push_back(id);
        EXPECT_EQ(on, c.on) << static_cast<int>(c.mode) << " key " << c.key;
    }
}

// Compares a dump of the form before and after, which also covers state that has nothing to do
// with timers. The keys go to one form in turn, so effects of earlier presses would still show at
// the end.
TEST(Keys, OnTheTitleScreenNoKeyDownChangesAnything) {
    Form1 f;
    Form_Load(f);
    const std::string before = script::Dump(f, 0);
    for (int key : {vk::Space, vk::Left, vk::Right, vk::Numpad1, vk::Numpad2, vk::Numpad3, vk::X,
                    vk::C, vk::Z})
        Form_KeyDown(f, key, 0);
    EXPECT_EQ(script::Dump(f, 0), before);
}

TEST(Keys, ReleasesOfPlayerOneAlwaysActThoseOfPlayerTwoOnlyWhileItsLayoutIsLive) {
    enum class Mode { Title, Computer, TwoPlayers };
    struct Case {
        int key;
        // Null when the release stops no timer; the same goes for clears and the counts. No step
        // timer equals null, so such a case expects all four to stay on.
        Timer Form1::*stops;
        int32_t Form1::*clears;
        bool playerTwo;
    };
    const Case cases[] = {
        {vk::Left, &Form1::Timer_1P_L, nullptr, false},
        {vk::Right, &Form1::Timer_1P_R, nullptr, false},
        {vk::Space, nullptr, &Form1::Hold_1P, false},
        {vk::Numpad2, &Form1::Timer_1P_L, nullptr, false},
        {vk::Numpad3, &Form1::Timer_1P_R, nullptr, false},
        {vk::Numpad1, nullptr, &Form1::Hold_1P, false},
        {vk::X, &Form1::Timer_2P_L, nullptr, true},
        {vk::C, &Form1::Timer_2P_R, nullptr, true},
        {vk::Z, nullptr, &Form1::Hold_2P, true},
    };
    Timer Form1::*const steps[] = {&Form1::Timer_1P_L, &Form1::Timer_1P_R, &Form1::Timer_2P_L,
                                   &Form1::Timer_2P_R};
    for (const Mode mode : {Mode::Title, Mode::Computer, Mode::TwoPlayers}) {
        for (const Case& c : cases) {
            Form1 f;
            Form_Load(f);
            if (mode == Mode::Computer)
                一人用_Click(f);
            if (mode == Mode::TwoPlayers)
                二人用_Click(f);
            // All four step timers run and both counts are nonzero beforehand, so a release that
            // acts on the wrong player or direction shows up as well.
            for (auto t : steps)
                (f.*t).SetEnabled(true);
            f.Hold_1P = 3;
            f.Hold_2P = 3;
            Form_KeyUp(f, c.key, 0);
            // Player 1's releases act in every mode, even for the layout not in use and on the
            // title screen; player 2's need a two-player match.
            const bool acts = !c.playerTwo || mode == Mode::TwoPlayers;
            const auto where = ::testing::Message()
                               << "mode " << static_cast<int>(mode) << " key " << c.key;
            for (auto t : steps)
                EXPECT_EQ((f.*t).Enabled(), B(!(acts && t == c.stops))) << where;
            EXPECT_EQ(f.Hold_1P, acts && c.clears == &Form1::Hold_1P ? 0 : 3) << where;
            EXPECT_EQ(f.Hold_2P, acts && c.clears == &Form1::Hold_2P ? 0 : 3) << where;
        }
    }
}

TEST(Keys, TheSteeringKeyPressedLastDecides) {
    Form1 f = Started(false);
    Form_KeyDown(f, vk::Numpad2, 0); // left held
    Form_KeyDown(f, vk::Numpad3, 0); // right pressed too: turns and walks right
    EXPECT_EQ(f.Face_1P, 2);
    EXPECT_EQ(f.Windy_1P.Picture, WindyList(2));
    EXPECT_EQ(f.Timer_1P_L.Enabled(), False);
    EXPECT_EQ(f.Timer_1P_R.Enabled(), True);
    Form_KeyUp(f, vk::Numpad3, 0); // right released: stands although left is still down...
    EXPECT_EQ(f.Timer_1P_L.Enabled(), False);
    EXPECT_EQ(f.Timer_1P_R.Enabled(), False);
    Form_KeyDown(f, vk::Numpad2, 0); // ...until left's next key-down
    EXPECT_EQ(f.Timer_1P_L.Enabled(), True);

    Form_KeyDown(f, vk::Numpad3, 0);
    // Pressing right had already turned the left timer off, and a release stops its own
    // direction's timer only, so the walk to the right goes on.
    Form_KeyUp(f, vk::Numpad2, 0); // left released while walking right: no effect
    EXPECT_EQ(f.Timer_1P_R.Enabled(), True);
}

// Even a key without a function redraws from the Face fields. Against the computer this covers
// player 1 alone, so the top picture reads 4 although Face_2P says 3.
TEST(Keys, EveryKeyDownThatReachesABlockReappliesThePictures) {
    struct Case {
        bool computer;
        bool refreshes2P;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        Form1 f = Started(c.computer);
        // Set directly, without a handler, so the pictures do not follow until the key-down
        // applies them.
        f.Face_1P = 2;
        f.Face_2P = 3;
        Form_KeyDown(f, 65, 0); // a key outside the table
        EXPECT_EQ(f.Windy_1P.Picture, WindyList(2)) << c.computer;
        EXPECT_EQ(f.Windy_2P.Picture, WindyList(c.refreshes2P ? 3 : 4)) << c.computer;
    }
}
