// The timer rules of the event frame, against a recording tick handler, and its
// clicks and end with the game's own handlers.
#include "frame/frame.h"
#include "script/script.h"

#include "support/started.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace mofuron;

namespace {

struct Tick {
    TimerId id;
    int64_t t;
    friend bool operator==(const Tick&, const Tick&) = default;
};

// Records each tick with the frame's time while it runs, then runs onTick; the
// fixture is the frame's context, so nothing is global.
class TimedFrameTest : public ::testing::Test {
  protected:
    static void RecordNow(void* ctx, Form1& f, TimerId id) {
        auto* test = static_cast<TimedFrameTest*>(ctx);
        test->ticks.push_back({id, test->frame->Now()});
        if (test->onTick)
            test->onTick(f, id);
    }
    static constexpr Frame::Handlers kRecording{.tick = &RecordNow};

    // A frame over f that records its ticks here; the game's invariants are not
    // this table's business.
    Frame Recording(Form1& f) {
        ticks.clear();
        Frame fr(f, kRecording, this);
        fr.SetInvariantChecks(false);
        return fr;
    }
    std::vector<int64_t> TimesOf(TimerId id) {
        std::vector<int64_t> out;
        for (const Tick& k : ticks)
            if (k.id == id)
                out.push_back(k.t);
        return out;
    }
    Form1 form;
    std::vector<Tick> ticks;
    Frame* frame = nullptr;
    std::function<void(Form1&, TimerId)> onTick;
};

} // namespace

TEST_F(TimedFrameTest, RhythmUnderSwitching) {
    struct Case {
        const char* what;
        std::vector<std::pair<int64_t, bool>> switches; // time, on or off
        std::vector<int64_t> expected;
    };
    const Case cases[] = {
        {"on once", {{0, true}}, {50, 100, 150}},
        {"on again while on keeps the rhythm",
         {{0, true}, {70, true}, {120, true}},
         {50, 100, 150}},
        {"off and on starts a fresh interval",
         {{0, true}, {70, false}, {70, true}},
         {50, 120, 170}},
        {"off stops at once", {{0, true}, {100, false}}, {50}},
        {"on after off waits a whole interval", {{0, true}, {60, false}, {130, true}}, {50}},
    };
    for (const Case& c : cases) {
        Form1 f;
        Frame fr = Recording(f);
        frame = &fr;
        for (auto [t, on] : c.switches) {
            fr.RunDue(t, Frame::Until::Before, Frame::Ticks::OnTime);
            fr.Handle(t, [on = on](Form1& g) { g.Timer_1P_L.SetEnabled(on); });
        }
        fr.RunDue(171, Frame::Until::Before, Frame::Ticks::OnTime);
        EXPECT_EQ(TimesOf(TimerId::Timer_1P_L), c.expected) << c.what;
    }
}

TEST_F(TimedFrameTest, TimerSwitchedOffByItsOwnHandlerTicksNoMore) {
    Frame fr = Recording(form);
    frame = &fr;
    onTick = [this](Form1& f, TimerId) {
        if (ticks.size() == 2)
            f.Timer_G.SetEnabled(false);
    };
    fr.Handle(0, [](Form1& f) { f.Timer_G.SetEnabled(true); });
    // Even a tick that fell due while the loop was blocked is gone.
    fr.RunDue(101, Frame::Until::Before, Frame::Ticks::OnTime);
    fr.RunDue(400, Frame::Until::Before, Frame::Ticks::Merged);
    fr.RunDue(1000, Frame::Until::Before, Frame::Ticks::OnTime);
    EXPECT_EQ(TimesOf(TimerId::Timer_G), (std::vector<int64_t>{50, 100}));
    EXPECT_FALSE(fr.NextDue().has_value());
}

TEST_F(TimedFrameTest, TiesRunInTableOrder) {
    Frame fr = Recording(form);
    frame = &fr;
    fr.Handle(0, [](Form1& f) {
        f.Timer_F.Interval = 50; // due together with the others
        f.Timer_F.SetEnabled(true);
        f.Timer_C.SetEnabled(true);
        f.Timer_P.SetEnabled(true);
    });
    fr.RunDue(51, Frame::Until::Before, Frame::Ticks::OnTime);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ(ticks[0].id, TimerId::Timer_P);
    EXPECT_EQ(ticks[1].id, TimerId::Timer_C);
    EXPECT_EQ(ticks[2].id, TimerId::Timer_F);
}

TEST_F(TimedFrameTest, StallMergesMissedTicksInOrderOfFirstMiss) {
    Frame fr = Recording(form);
    frame = &fr;
    fr.Handle(0, [](Form1& f) {
        f.Timer_G.SetEnabled(true); // due 50
        f.Timer_C.SetEnabled(true); // due 50 too, and before Timer_G in the table
    });
    fr.Handle(10, [](Form1& f) { f.Timer_P.SetEnabled(true); }); // due 60
    fr.Handle(40, [](Form1& f) { f.Timer_F.SetEnabled(true); }); // due 290: exactly at the end
    fr.RunDue(45, Frame::Until::Before, Frame::Ticks::OnTime);
    fr.RunDue(290, Frame::Until::Before, Frame::Ticks::Merged);
    // Timer_C and Timer_G missed first, so they run first despite the table order,
    // and between themselves in table order; Timer_F's first tick is exactly at the
    // end of the stall and is not part of it.
    EXPECT_EQ(ticks,
              (std::vector<Tick>{
                  {TimerId::Timer_C, 290}, {TimerId::Timer_G, 290}, {TimerId::Timer_P, 290}}));
    ticks.clear();
    fr.RunDue(311, Frame::Until::Before, Frame::Ticks::OnTime);
    // Each keeps its own rhythm past the stall; Timer_F ticks as usual at 290.
    EXPECT_EQ(ticks, (std::vector<Tick>{{TimerId::Timer_F, 290},
                                        {TimerId::Timer_C, 300},
                                        {TimerId::Timer_G, 300},
                                        {TimerId::Timer_P, 310}}));
}

// Running through t takes the ticks due at exactly t as well; on time, a timer
// that missed several ticks runs each of them at its own time; a frame put back to
// a copy of its form runs the same ticks again from there.
TEST_F(TimedFrameTest, OnTimeThroughRunsEveryMissedTickAndRewindsToACopy) {
    Frame fr = Recording(form);
    frame = &fr;
    fr.Handle(0, [](Form1& f) { f.Timer_P.SetEnabled(true); }); // 50, 100, 150...
    fr.RunDue(60, Frame::Until::Before, Frame::Ticks::OnTime);
    const Form1 at60 = form;
    fr.RunDue(100, Frame::Until::Before, Frame::Ticks::OnTime);
    EXPECT_EQ(TimesOf(TimerId::Timer_P), (std::vector<int64_t>{50}));
    fr.RunDue(250, Frame::Until::Through, Frame::Ticks::OnTime);
    EXPECT_EQ(TimesOf(TimerId::Timer_P), (std::vector<int64_t>{50, 100, 150, 200, 250}));
    EXPECT_EQ(fr.Now(), 250);

    form = at60;
    fr.Rewind(60);
    ticks.clear();
    fr.Handle(70, [](Form1& f) { f.Timer_F.SetEnabled(true); }); // due 320, from 70 not 250
    fr.RunDue(320, Frame::Until::Through, Frame::Ticks::OnTime);
    EXPECT_EQ(TimesOf(TimerId::Timer_P), (std::vector<int64_t>{100, 150, 200, 250, 300}));
    EXPECT_EQ(TimesOf(TimerId::Timer_F), (std::vector<int64_t>{320}));
}

TEST_F(TimedFrameTest, StallSkipsTimersAnEarlierHandlerSwitched) {
    Frame fr = Recording(form);
    frame = &fr;
    bool once = false;
    onTick = [&once](Form1& f, TimerId id) {
        if (id == TimerId::Timer_1P_L && !once) {
            once = true;
            f.Timer_1P_R.SetEnabled(false); // off
            f.Timer_1P_B.SetEnabled(false); // off and on again
            f.Timer_1P_B.SetEnabled(true);
        }
    };
    fr.Handle(0, [](Form1& f) {
        f.Timer_1P_L.SetEnabled(true);
        f.Timer_1P_R.SetEnabled(true);
        f.Timer_1P_B.SetEnabled(true);
    });
    fr.RunDue(500, Frame::Until::Before, Frame::Ticks::Merged);
    EXPECT_EQ(ticks, (std::vector<Tick>{{TimerId::Timer_1P_L, 500}}));
    EXPECT_EQ(fr.NextDue(), 550); // Timer_1P_L's rhythm and Timer_1P_B's fresh start agree
    ticks.clear();
    fr.RunDue(551, Frame::Until::Before, Frame::Ticks::OnTime);
    EXPECT_EQ(ticks, (std::vector<Tick>{{TimerId::Timer_1P_L, 550}, {TimerId::Timer_1P_B, 550}}));
}

TEST_F(TimedFrameTest, LateWakeUpOfTheWindowMergesTicksDueUpToNow) {
    Frame fr = Recording(form);
    frame = &fr;
    fr.Handle(0, [](Form1& f) { f.Timer_P.SetEnabled(true); });
    fr.RunDue(50, Frame::Until::Through, Frame::Ticks::Merged); // on time
    fr.RunDue(231, Frame::Until::Through,
              Frame::Ticks::Merged); // 130 ms late: ticks at 100, 150, 200 become one
    EXPECT_EQ(TimesOf(TimerId::Timer_P), (std::vector<int64_t>{50, 231}));
    EXPECT_EQ(fr.NextDue(), 250); // the rhythm is kept, lateness never accumulates
}

// In a recording the clock ticks only where a line says the loop woke, or
// before an input; a tick run late starts the intervals it switches on from its
// real time.
TEST_F(TimedFrameTest, RecordedClockTicksOnlyAtItsLines) {
    Frame fr = Recording(form);
    frame = &fr;
    onTick = [this](Form1& f, TimerId id) {
        if (id == TimerId::Timer_P && ticks.size() == 1)
            f.Timer_F.SetEnabled(true); // 250 ms from the late tick
    };
    fr.Handle(0, [](Form1& f) { f.Timer_P.SetEnabled(true); }); // due 50, 100, 150...
    auto line = [&](int64_t t, script::Op op) {
        script::Step(fr, script::Line{t, op, 1, {}}, true);
    };
    line(120, script::Op::Dump); // two ticks due, none runs
    line(120, script::Op::End);
    EXPECT_TRUE(ticks.empty());
    line(140, script::Op::Wake); // 50 and 100 merged into one, at 140
    EXPECT_EQ(ticks, (std::vector<Tick>{{TimerId::Timer_P, 140}}));
    line(150, script::Op::KeyUp); // due at its time: not before the input
    EXPECT_EQ(TimesOf(TimerId::Timer_P), (std::vector<int64_t>{140}));
    line(151, script::Op::KeyDown); // due before it: runs first, at its time
    line(200, script::Op::Wake);    // due exactly now: runs
    EXPECT_EQ(TimesOf(TimerId::Timer_P), (std::vector<int64_t>{140, 151, 200}));
    line(389, script::Op::Click);
    EXPECT_TRUE(TimesOf(TimerId::Timer_F).empty()); // 250 after 140, not after 50
    line(390, script::Op::Wake);
    EXPECT_EQ(TimesOf(TimerId::Timer_F), (std::vector<int64_t>{390}));
    EXPECT_EQ(TimesOf(TimerId::Timer_P), (std::vector<int64_t>{140, 151, 200, 389})); // next at 400
}

TEST_F(TimedFrameTest, NothingIsDueWhenEveryTimerIsOff) {
    Frame fr = Recording(form);
    EXPECT_FALSE(fr.NextDue().has_value());
    fr.Handle(0, [](Form1& f) { f.Timer_F.SetEnabled(true); });
    EXPECT_EQ(fr.NextDue(), 250);
}

TEST(FrameClicks, RefusedUnlessItemAndEveryMenuAboveAreEnabled) {
    struct Case {
        const char* what;
        void (*prepare)(Form1&);
        ItemId item;
        bool reached;
    };
    const Case cases[] = {
        {"enabled item", [](Form1&) {}, ItemId::One, true},
        {"disabled item", [](Form1& f) { f.One.Enabled = False; }, ItemId::One, false},
        {"disabled parent", [](Form1& f) { f.時間の長さ.Enabled = False; }, ItemId::One, false},
        {"disabled top menu", [](Form1& f) { f.オプション1.Enabled = False; }, ItemId::One, false},
        {"hidden button", [](Form1& f) { f.説明終了.Enabled = True; }, ItemId::説明終了, false},
        {"disabled button", [](Form1& f) { f.説明終了.Visible = True; }, ItemId::説明終了, false},
        {"menu without handler", [](Form1&) {}, ItemId::区分線, true},
    };
    for (const Case& c : cases) {
        Form1 f;
        Frame fr = test::CheckedFrame(f);
        fr.Start();
        c.prepare(f);
        EXPECT_EQ(fr.Click(0, c.item), c.reached) << c.what;
        if (c.item == ItemId::One) {
            EXPECT_EQ(f.Match_min, c.reached ? 1 : 2) << c.what;
        }
    }
}

TEST(FrameEnd, QuitOnTheTitleEndsEverythingAtOnce) {
    Form1 f;
    Frame fr = test::CheckedFrame(f);
    fr.Start();
    fr.SetInvariantChecks(false); // timers switched on by hand
    ASSERT_TRUE(fr.Click(0, ItemId::二人用));
    fr.Handle(0, [](Form1& g) { g.Timer_P.SetEnabled(true); });
    ASSERT_TRUE(fr.Click(10, ItemId::閉じる)); // back to the title: the program goes on
    EXPECT_FALSE(fr.Ended());
    EXPECT_FALSE(fr.NextDue().has_value());
    fr.Handle(20, [](Form1& g) { g.Timer_G.SetEnabled(true); });
    ASSERT_TRUE(fr.Click(30, ItemId::閉じる));
    EXPECT_TRUE(fr.Ended());
    EXPECT_FALSE(fr.NextDue().has_value());
    const float top = f.Mofuron.Top;
    fr.RunDue(10000, Frame::Until::Before, Frame::Ticks::OnTime);
    EXPECT_FALSE(fr.Click(10000, ItemId::One));
    EXPECT_EQ(f.Mofuron.Top, top);
    EXPECT_EQ(f.Match_min, 2);
}

// Every event reaches its own entry of the table the frame was given, with the
// frame's context; a refused click reaches none, an empty entry runs nothing.
TEST(FrameHandlers, EachEventRunsItsEntryWithTheContext) {
    struct Log {
        std::vector<std::string> events;
        static Log& Of(void* ctx) { return *static_cast<Log*>(ctx); }
    };
    static constexpr Frame::Handlers kTable{
        .load = [](void* ctx, Form1&) { Log::Of(ctx).events.push_back("load"); },
        .keyDown =
            [](void* ctx, Form1&, int code, int shift) {
                Log::Of(ctx).events.push_back("down " + std::to_string(code + shift));
            },
        .keyUp =
            [](void* ctx, Form1&, int code, int shift) {
                Log::Of(ctx).events.push_back("up " + std::to_string(code + shift));
            },
        .click = [](void* ctx, Form1&, ItemId id) { Log::Of(ctx).events.push_back(ItemName(id)); },
        .tick =
            [](void* ctx, Form1& f, TimerId id) {
                Log::Of(ctx).events.push_back(Timers()[size_t(id)].name);
                f.Timer_G.SetEnabled(false);
            },
    };
    Form1 f;
    Log log;
    Frame fr(f, kTable, &log);
    fr.SetInvariantChecks(false);
    fr.Start();
    fr.KeyDown(10, 37, 1);
    fr.KeyUp(20, 39, 0);
    f.One.Enabled = False;
    EXPECT_FALSE(fr.Click(30, ItemId::One));
    EXPECT_TRUE(fr.Click(40, ItemId::Two));
    fr.Handle(50, [](Form1& g) { g.Timer_G.SetEnabled(true); });
    fr.RunDue(1000, Frame::Until::Before, Frame::Ticks::OnTime);
    EXPECT_EQ(log.events, (std::vector<std::string>{"load", "down 38", "up 39", "Two", "Timer_G"}));

    Form1 g;
    Frame empty(g, Frame::Handlers{});
    empty.SetInvariantChecks(false);
    empty.Start();
    empty.KeyDown(0, 37, 0);
    EXPECT_TRUE(empty.Click(0, ItemId::Three));
    EXPECT_EQ(g.Match_min, 0); // nothing ran
}
