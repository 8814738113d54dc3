// The invariant checker: quiet on real states, and each corruption is named.
#include "frame/frame.h"
#include "model/invariants.h"

#include "support/started.h"

#include <gtest/gtest.h>

#include <string>

using namespace mofuron;

namespace {

// The frame exists only while the match is set up and is gone once the form is returned by value,
// so a test can corrupt its form without a frame still acting on it.
Form1 InMatch(ItemId mode) {
    Form1 f;
    Frame fr = test::CheckedFrame(f);
    fr.Start();
    fr.Click(0, mode);
    return f;
}

} // namespace

TEST(Invariants, HoldOnTheTitleAndAtTheStartOfEitherMatch) {
    Form1 title;
    test::CheckedFrame(title).Start();
    // Null means that no rule is broken; otherwise the result is a text that names the broken one.
    EXPECT_EQ(BrokenInvariant(title), nullptr);
    EXPECT_EQ(BrokenInvariant(InMatch(ItemId::一人用)), nullptr);
    EXPECT_EQ(BrokenInvariant(InMatch(ItemId::二人用)), nullptr);
}

TEST(Invariants, EachCorruptionIsNamed) {
    struct Case {
        ItemId mode;
        void (*corrupt)(Form1&);
        // A fragment of the checker's message, looked up with find, so the wording around it is
        // free to change.
        const char* expected;
    };
    const Case cases[] = {
        {ItemId::二人用, [](Form1& f) { f.Windy_2P.Top = 17; }, "lines never change"},
        {ItemId::二人用, [](Form1& f) { f.Windy_1P.Left = 230; }, "within one step"},
        {ItemId::二人用, [](Form1& f) { f.One.Checked = True; }, "exactly one check mark"},
        {ItemId::二人用, [](Form1& f) { f.Move_1P = 4; }, "agree with the check marks"},
        {ItemId::二人用, [](Form1& f) { f.Timer_C.Interval = 100; }, "chosen speed"},
        {ItemId::二人用, [](Form1& f) { f.Stage_Pic = 6; }, "within the chosen stage"},
        {ItemId::二人用, [](Form1& f) { f.Score_1P.Caption = "-1"; }, "plain decimal"},
        {ItemId::二人用, [](Form1& f) { f.残り時間_秒.Caption = "60"; }, "0 to 59"},
        {ItemId::二人用,
         [](Form1& f) {
             // 8 and 7 each belong to a pair that a hit can give, (8, 4) and (5, 7), so only a
             // check of both speeds together catches this.
             f.Speed_X = 8;
             f.Speed_Y = 7;
         },
         "speed pair"},
        {ItemId::一人用,
         [](Form1& f) {
             f.Timer_C.SetEnabled(true);
             f.Timer_C1_SL.SetEnabled(true);
         },
         "hand timers"},
        {ItemId::二人用, [](Form1& f) { f.GOOL(3).Visible = True; }, "goal pause"},
        {ItemId::二人用, [](Form1& f) { f.Key_1P_Arrow = -1; }, "of the mode"},
        {ItemId::二人用, [](Form1& f) { f.Timer_C_LR.SetEnabled(true); }, "only in 1P VS COM"},
        {ItemId::閉じる, [](Form1& f) { f.Timer_1P_L.SetEnabled(true); }, "nothing moves"},
    };
    for (const Case& c : cases) {
        // Here 閉じる marks the case that needs the title: the form is started, but no match is
        // chosen.
        Form1 f = c.mode == ItemId::閉じる ? Form1{} : InMatch(c.mode);
        if (c.mode == ItemId::閉じる)
            test::CheckedFrame(f).Start();
        c.corrupt(f);
        const char* broken = BrokenInvariant(f);
        // This must stop the test before the next line, because building a std::string from a null
        // pointer is undefined.
        ASSERT_NE(broken, nullptr) << c.expected;
        EXPECT_NE(std::string(broken).find(c.expected), std::string::npos) << broken;
    }
}
