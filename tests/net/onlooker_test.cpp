// An onlooker fed a session's record as the players agree it: at every agreed
// point its game is the players' agreed state, it never runs past what they
// agreed, and what it writes is their record. Lines that are no record's stop it.
#include "net/onlooker.h"
#include "script/script.h"

#include "support/net_link.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace mofuron;
using test::Duel;
using test::NetEvent;
using test::NetLink;

namespace {

struct Watcher {
    Watcher() : frame(form, GameHandlers()), onlooker(form, frame) {}
    Form1 form;
    Frame frame;
    net::Onlooker onlooker;
    std::string record;
    // Feeds the lines of text (each ending in "\n").
    void Feed(const std::string& text) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            ASSERT_TRUE(onlooker.Line(line)) << onlooker.error();
    }
};

TEST(NetOnlooker, FollowsTheAgreedStateAndWritesThePlayersRecord) {
    net::SessionOptions o;
    o.gameVersion = "test";
    NetLink link(o, {.delayMs = 30, .jitterMs = 20, .loss = 0.05, .seed = 7});
    std::vector<NetEvent> events = Duel(500, 12, 3);
    events.push_back({13'500, 1, NetEvent::Kind::Leave});
    Watcher w;
    size_t given = 0; // of the host's record
    int checks = 0;
    for (int64_t until = 250; until <= 17'000; until += 250) {
        link.Run(events, until);
        const net::Session& s = link.host().session;
        const std::string& record = link.host().record;
        w.Feed(record.substr(given));
        given = record.size();
        w.onlooker.Agreed(s.agreedTime());
        // A little behind first (as a window follows), then at the agreed point.
        w.onlooker.RunTo(s.agreedTime() - 300);
        EXPECT_LE(w.onlooker.position(), s.agreedTime());
        w.onlooker.RunToAgreed();
        w.record += w.onlooker.TakeRecord();
        if (s.phase() == net::Session::Phase::Running && s.agreedTime() > 0) {
            EXPECT_EQ(script::Dump(w.form, s.agreedTime()),
                      script::Dump(s.agreed(), s.agreedTime()))
                << "at " << s.agreedTime();
            ++checks;
        }
        // Running ahead of the agreed point is refused.
        w.onlooker.RunTo(s.agreedTime() + 1000);
        EXPECT_LE(w.onlooker.position(), std::max<int64_t>(s.agreedTime(), 0));
    }
    EXPECT_GT(checks, 40);
    ASSERT_EQ(link.host().session.phase(), net::Session::Phase::Over);
    // The end line was applied: the game stands where the players' agreed one does.
    EXPECT_TRUE(w.onlooker.ended());
    EXPECT_EQ(w.record, link.host().record);
    EXPECT_EQ(w.record, link.joiner().record);
    EXPECT_NE(w.record.find(" end\n"), std::string::npos);
    const net::Session& s = link.host().session;
    EXPECT_EQ(script::Dump(w.form, s.agreedTime()), script::Dump(s.agreed(), s.agreedTime()));
}

TEST(NetOnlooker, StopsAtALineThatIsNoRecordsEvent) {
    struct Case {
        std::vector<std::string> lines;
        const char* error; // part of it
    };
    const Case cases[] = {
        {{"100 key-down 37", "50 key-down 37"}, "line 2"},
        {{"100 key-dn 37"}, "line 1"},
        {{"100 dump"}, "not a session's event"},
        {{"100 wake"}, "line 1"},
        {{"100 end", "200 key-down 37"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        Watcher w;
        bool taken = true;
        for (const std::string& l : c.lines)
            taken = w.onlooker.Line(l);
        EXPECT_FALSE(taken);
        EXPECT_NE(w.onlooker.error().find(c.error), std::string::npos) << w.onlooker.error();
    }
    // Lines already run past cannot come any more.
    Watcher late;
    ASSERT_TRUE(late.onlooker.Line("100 key-down 37"));
    late.onlooker.Agreed(500);
    late.onlooker.RunToAgreed();
    EXPECT_EQ(late.onlooker.position(), 500);
    EXPECT_FALSE(late.onlooker.Line("400 key-up 37"));
    EXPECT_TRUE(late.onlooker.stopped());
}

} // namespace
