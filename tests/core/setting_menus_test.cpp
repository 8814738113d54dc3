// Settings menus, the status bar and the help pages, through the frame's clicks.
#include "frame/frame.h"

#include "support/started.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mofuron;

namespace {

// Each test builds a fresh Game, clicks menu items through the frame and then reads the form's
// fields directly. Keep f above frame: members are built in declaration order, and frame is
// constructed from f.
struct Game {
    Game() : frame(test::CheckedFrame(f)) { frame.Start(); }
    // The click happens at the frame's current time, so clicking alone moves no clock. The result
    // tells whether the frame took the click; a refused one returns false.
    bool Click(ItemId id) { return frame.Click(frame.Now(), id); }
    Form1 f;
    Frame frame;
};

// Returns the checked items in the order of group. Comparing the whole list with a single item
// proves both that it is checked and that its neighbours are not: with One and Two both marked the
// result is {One, Two}, not {One}.
std::vector<ItemId> CheckedOf(const Form1& f, std::initializer_list<ItemId> group) {
    std::vector<ItemId> out;
    for (ItemId id : group)
        if (MenuOf(f, id).Checked == True)
            out.push_back(id);
    return out;
}

} // namespace

TEST(Settings, EveryItemChecksItsGroupAndSetsItsValue) {
    struct Case {
        ItemId item;
        std::initializer_list<ItemId> group;
        // Null where the case has no form variable to compare; then only the check marks are
        // tested.
        int32_t Form1::*variable;
        int32_t value;
    };
    using enum ItemId;
    // These lists need names that outlive the table: copying an initializer_list into Case::group
    // copies a view of its array, not the elements.
    const std::initializer_list<ItemId> time{One, Two, Three}, speed{Osoi, Hayai},
        cold{Cold_Yes, Cold_No}, sp1{SP1_1P, SP2_1P, SP3_1P}, sh1{SH1_1P, SH2_1P, SH3_1P},
        sp2{SP1_2P, SP2_2P, SP3_2P}, sh2{SH1_2P, SH2_2P, SH3_2P}, stage{Morning, Evening, Night};
    // The two players' reach values mirror each other: 111 + 206, 56 + 261 and -16 + 333 each make
    // 317, so changing one side alone breaks the symmetry.
    const Case cases[] = {
        {One, time, &Form1::Match_min, 1},
        {Two, time, &Form1::Match_min, 2},
        {Three, time, &Form1::Match_min, 3},
        {Osoi, speed, &Form1::Tick_ms, 100},
        {Hayai, speed, &Form1::Tick_ms, 50},
        {Cold_Yes, cold, nullptr, 0},
        {Cold_No, cold, nullptr, 0},
        {SP1_1P, sp1, &Form1::Move_1P, 4},
        {SP2_1P, sp1, &Form1::Move_1P, 8},
        {SP3_1P, sp1, &Form1::Move_1P, 10},
        {SH1_1P, sh1, &Form1::Reach_1P, 111},
        {SH2_1P, sh1, &Form1::Reach_1P, 56},
        {SH3_1P, sh1, &Form1::Reach_1P, -16},
        {SP1_2P, sp2, &Form1::Move_2P, 4},
        {SP2_2P, sp2, &Form1::Move_2P, 8},
        {SP3_2P, sp2, &Form1::Move_2P, 10},
        {SH1_2P, sh2, &Form1::Reach_2P, 206},
        {SH2_2P, sh2, &Form1::Reach_2P, 261},
        {SH3_2P, sh2, &Form1::Reach_2P, 333},
        {Morning, stage, &Form1::Stage_Pic, 1},
        {Evening, stage, &Form1::Stage_Pic, 5},
        {Night, stage, &Form1::Stage_Pic, 9},
    };
    for (const Case& c : cases) {
        // From a group whose check mark stands elsewhere, and again on itself.
        Game g;
        // Clicking all the others first moves the mark away. For Two the clicks are One, then
        // Three, so the mark has to come back from Three.
        for (ItemId other : c.group) {
            if (other != c.item) {
                ASSERT_TRUE(g.Click(other));
            }
        }
        ASSERT_TRUE(g.Click(c.item));
        EXPECT_EQ(CheckedOf(g.f, c.group), std::vector<ItemId>{c.item})
            << Menus()[size_t(c.item)].name;
        if (c.variable) {
            EXPECT_EQ(g.f.*c.variable, c.value) << Menus()[size_t(c.item)].name;
        }
        // A plain toggle would clear the mark on this second click; a group must keep exactly one.
        ASSERT_TRUE(g.Click(c.item));
        EXPECT_EQ(CheckedOf(g.f, c.group), std::vector<ItemId>{c.item});
    }
}

TEST(Settings, StatusPanelsFollowTheCaptionOfTheClickedItem) {
    Game g;
    g.Click(ItemId::Three);
    g.Click(ItemId::Cold_No);
    EXPECT_EQ(g.f.StatusBar1.Panel1, "試合時間 - 3分");
    EXPECT_EQ(g.f.StatusBar1.Panel2, "ｺｰﾙﾄﾞ - なし");
    // Emptied by hand, so the text can return only if the next click writes it again.
    g.f.StatusBar1.Panel1.clear();
    g.Click(ItemId::Three); // an already checked item repeats its work
    EXPECT_EQ(g.f.StatusBar1.Panel1, "試合時間 - 3分");
    g.Click(ItemId::One);
    g.Click(ItemId::Cold_Yes);
    EXPECT_EQ(g.f.StatusBar1.Panel1, "試合時間 - 1分");
    EXPECT_EQ(g.f.StatusBar1.Panel2, "ｺｰﾙﾄﾞ - あり");
}

TEST(Settings, SlowSpeedSetsExactlyTheElevenFieldTimers) {
    Game g;
    g.Click(ItemId::Osoi);
    for (const auto& e : Timers()) {
        // Timer_G stays at 50 ms and Timer_F at 250 ms whatever the speed; the others follow the
        // choice. Going back to Hayai below therefore leaves F as the single exception.
        const int expected = e.id == TimerId::Timer_G ? 50 : e.id == TimerId::Timer_F ? 250 : 100;
        EXPECT_EQ((g.f.*e.timer).Interval, expected) << e.name;
    }
    g.Click(ItemId::Hayai);
    for (const auto& e : Timers())
        EXPECT_EQ((g.f.*e.timer).Interval, e.id == TimerId::Timer_F ? 250 : 50) << e.name;
}

TEST(Settings, SlowSpeedStillCountsAMinuteIn600BallTicks) {
    Game g;
    // The settings come before the match starts, since they are refused while one runs.
    g.Click(ItemId::Osoi);
    g.Click(ItemId::One);
    g.Click(ItemId::二人用);
    // Sets the ball moving at time 0 and starts its timer last, when position and speed are in
    // place.
    g.frame.Handle(0, [](Form1& f) {
        f.Mofuron.Move(100, 150);
        f.Dir_X = 1;
        f.Speed_X = 10;
        f.Speed_Y = 2; // level flight: Dir_Y stays 0
        f.Timer_P.SetEnabled(true);
    });
    // 599 * 100 + 1 is 59901 ms: the tick due at 59900 has run and the one at 60000 has not, so
    // the clock reads 0:59. One more tick completes the minute, which also ends this one-minute
    // match.
    g.frame.RunDue(599 * 100 + 1, Frame::Until::Before, Frame::Ticks::OnTime);
    EXPECT_EQ(g.f.残り時間_分.Caption, "0");
    EXPECT_EQ(g.f.残り時間_秒.Caption, "59");
    g.frame.RunDue(600 * 100 + 1, Frame::Until::Before, Frame::Ticks::OnTime);
    EXPECT_EQ(g.f.残り時間_分.Caption, "1");
    EXPECT_EQ(g.f.ホイッスル(1).Caption, "GAME SET");
}

TEST(Settings, StagesSetBackgroundAndLabelColours) {
    struct Case {
        ItemId item;
        int picture;
        Colour gool2, gool3, whistle;
    };
    const Case cases[] = {
        {ItemId::Evening, 5, RGB(0, 64, 0), RGB(64, 64, 64), RGB(0, 64, 0)},
        {ItemId::Night, 9, RGB(0, 128, 0), RGB(128, 64, 0), RGB(0, 128, 0)},
        {ItemId::Morning, 1, RGB(0, 64, 0), RGB(128, 64, 0), RGB(0, 64, 0)},
    };
    // One game goes through all the stages, so each must overwrite the colours of the one before.
    // Morning comes last and has to undo Night's.
    Game g;
    for (const Case& c : cases) {
        g.Click(c.item);
        EXPECT_EQ(g.f.Picture, BackList(c.picture));
        EXPECT_EQ(g.f.Stage_Pic, c.picture);
        EXPECT_EQ(g.f.GOOL(2).ForeColor, c.gool2);
        EXPECT_EQ(g.f.GOOL(3).ForeColor, c.gool3);
        EXPECT_EQ(g.f.ホイッスル(1).ForeColor, c.whistle);
    }
}

TEST(Settings, ChoicesSurviveAMatchAndTheReturnToTheTitle) {
    Game g;
    for (ItemId id : {ItemId::SP1_1P, ItemId::SH1_1P, ItemId::SP3_2P, ItemId::SH3_2P, ItemId::Three,
                      ItemId::Osoi, ItemId::Evening})
        g.Click(id);
    ASSERT_TRUE(g.Click(ItemId::一人用));
    // No setting can change during a match.
    EXPECT_FALSE(g.Click(ItemId::SP2_1P));
    EXPECT_FALSE(g.Click(ItemId::Morning));
    // Closing during a match leads back to the title, where the choices are then compared.
    ASSERT_TRUE(g.Click(ItemId::閉じる));
    EXPECT_EQ(g.f.Move_1P, 4);
    EXPECT_EQ(g.f.Reach_1P, 111);
    EXPECT_EQ(g.f.Move_2P, 10);
    EXPECT_EQ(g.f.Reach_2P, 333);
    EXPECT_EQ(g.f.Match_min, 3);
    EXPECT_EQ(g.f.Tick_ms, 100);
    // The timer itself is checked too, since Tick_ms could survive while the interval was reset.
    EXPECT_EQ(g.f.Timer_P.Interval, 100);
    EXPECT_EQ(g.f.Picture, BackList(5));
    EXPECT_EQ(g.f.Stage_Pic, 5);
    // The refused click on SP2_1P must not have moved the mark either.
    EXPECT_EQ(g.f.SP1_1P.Checked, True);
    EXPECT_EQ(g.f.SP2_1P.Checked, False);
}

TEST(HelpPages, OpenReplaceAndClose) {
    Game g;
    ASSERT_TRUE(g.Click(ItemId::ルール1));
    EXPECT_EQ(g.f.説明.Visible, True);
    EXPECT_EQ(g.f.説明.Picture, HelpList(1));
    EXPECT_EQ(g.f.説明終了.Visible, True);
    EXPECT_EQ(g.f.説明終了.Enabled, True);
    // Nothing but another page while one is open.
    for (ItemId id : {ItemId::一人用, ItemId::二人用, ItemId::閉じる, ItemId::One, ItemId::SP1_1P,
                      ItemId::Night})
        EXPECT_FALSE(g.Click(id)) << Menus()[size_t(id)].name;
    // 閉じる was among the refused clicks, so the program must still be running.
    EXPECT_FALSE(g.f.Ended);
    // One page replaces another directly, without closing the first.
    ASSERT_TRUE(g.Click(ItemId::ルール3));
    EXPECT_EQ(g.f.説明.Picture, HelpList(3));
    ASSERT_TRUE(g.Click(ItemId::説明終了));
    EXPECT_EQ(g.f.説明.Visible, False);
    EXPECT_EQ(g.f.説明終了.Visible, False);
    EXPECT_EQ(g.f.説明終了.Enabled, False);
    EXPECT_FALSE(g.Click(ItemId::説明終了)) << "one EXIT closes it";
    // Closing the page must give back the menus, or no match could be started from here.
    for (ItemId id : {ItemId::モード選択, ItemId::オプション1, ItemId::オプション2, ItemId::背景,
                      ItemId::ヘルプ, ItemId::一人用, ItemId::二人用})
        EXPECT_EQ(MenuOf(g.f, id).Enabled, True) << Menus()[size_t(id)].name;
    EXPECT_TRUE(g.Click(ItemId::二人用));
}
