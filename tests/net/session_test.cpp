// Network play: the messages' byte form and its checks, and whole sessions of
// two sides over a simulated bad network on one virtual clock.
#include "model/keys.h"
#include "model/sides.h"
#include "net/codec.h"
#include "net/session.h"
#include "net/state_hash.h"
#include "script/script.h"

#include "support/net_link.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace mofuron;
using net::Session;
using test::Duel;
using test::NetConditions;
using test::NetEvent;
using test::NetLink;
using test::NetSide;
using Kind = NetEvent::Kind;

namespace {

// The refusal tests spell this value out in their expected texts ("you play 1.0.1"), and the codec
// tests write it as a literal, so a new value here has to be carried there by hand.
constexpr const char* kVersion = "1.0.1";

// With states on, the record also carries the "# state " lines that CheckRecordReplays compares
// with the simulator's dumps, and that the desync test searches. With them off, a replay check
// comes down to the state at the end.
net::SessionOptions Options(bool states = true) {
    net::SessionOptions o;
    o.gameVersion = kVersion;
    o.recordStates = states;
    return o;
}

// ---- The byte form ----

net::Heartbeat SomeHeartbeat() {
    // The byte offsets in the hostile-field test rest on this layout: a key-down, then a click,
    // then a key-up. Reordering the inputs or changing their kinds moves those offsets. The last
    // two share the time 12001 on purpose, since equal times are in order and only a step
    // backwards is refused.
    net::Heartbeat hb;
    hb.ack = 7;
    hb.bound = 12345;
    hb.firstSeq = 3;
    hb.inputs = {{12000, net::InputKind::KeyDown, vk::Left, ItemId::モード選択},
                 {12001, net::InputKind::Click, 0, ItemId::説明終了},
                 {12001, net::InputKind::KeyUp, 65535, ItemId::モード選択}};
    hb.hashSecond = 12;
    hb.hash = 0x0123456789abcdefull;
    hb.ending = true;
    hb.endAt = 12400;
    return hb;
}

TEST(NetCodec, EveryMessageComesBackAsItWent) {
    // Besides ordinary values this holds the edges: a hello stamp close to the 32-bit top, a
    // default heartbeat with nothing filled in, and a pong at the last time that can be sent.
    const std::vector<net::Message> messages = {
        net::Hello{net::kProtocolVersion, "1.0.1", 0xfffffff0u},
        net::Welcome{net::kProtocolVersion, "1.0.1", 77},
        net::Refuse{net::RefuseReason::Busy, "a game is already on"},
        SomeHeartbeat(),
        net::Heartbeat{},
        net::Ping{0xdeadbeefu},
        net::Pong{5, net::kMaxTime},
    };
    for (const net::Message& m : messages) {
        const std::vector<uint8_t> bytes = net::Encode(m);
        // An empty encoding means that the message was unfit, so the test stops here before
        // decoding nothing. The index printed on failure is the message's alternative in the
        // variant.
        ASSERT_FALSE(bytes.empty()) << m.index();
        EXPECT_LE(bytes.size(), net::kMaxMessage);
        EXPECT_EQ(net::Decode(bytes), m) << m.index();
    }
    // The fullest heartbeat still fits.
    net::Heartbeat full = SomeHeartbeat();
    // Repeating one input gives kMaxInputs equal times, which pass because equal times do not go
    // backwards.
    full.inputs.assign(net::kMaxInputs, full.inputs[0]);
    EXPECT_EQ(net::Decode(net::Encode(full)), net::Message(full));
}

TEST(NetCodec, UnfitMessagesEncodeAsNothing) {
    // The limits are overstepped by one: an input too many, a time past the last, a bound below
    // zero, a text a character too long. Encode has to answer with no bytes at all, not with a
    // shortened or clamped message. Malformed is what decoding yields for bad bytes and has no
    // byte form of its own.
    net::Heartbeat many = SomeHeartbeat();
    many.inputs.assign(net::kMaxInputs + 1, many.inputs[0]);
    net::Heartbeat late = SomeHeartbeat();
    late.inputs[0].t = net::kMaxTime + 1;
    net::Heartbeat before = SomeHeartbeat();
    before.bound = -1;
    const std::vector<net::Message> unfit = {
        net::Hello{1, std::string(net::kMaxVersion + 1, 'v'), 0},
        net::Refuse{net::RefuseReason::Version, std::string(net::kMaxReason + 1, 'r')},
        many,
        late,
        before,
        net::Malformed{"x"},
    };
    for (const net::Message& m : unfit)
        EXPECT_TRUE(net::Encode(m).empty()) << m.index();
}

// Gives the reason a decode was refused, or an empty string when the bytes were accepted; a test
// for refusal therefore compares with "". The reason is copied into the returned string before the
// decoded message that holds it goes away.
std::string Why(const std::vector<uint8_t>& bytes) {
    const net::Message m = net::Decode(bytes);
    const auto* bad = std::get_if<net::Malformed>(&m);
    return bad ? bad->why : "";
}

TEST(NetCodec, EveryCutOfAMessageIsRefused) {
    // The elements are wrapped in net::Message because a braced list in a range-for needs one
    // common type.
    for (const net::Message& m :
         {net::Message(SomeHeartbeat()), net::Message(net::Hello{1, "1.0.1", 9}),
          net::Message(net::Refuse{net::RefuseReason::Busy, "busy"}),
          net::Message(net::Pong{1, 2})}) {
        const std::vector<uint8_t> bytes = net::Encode(m);
        // Runs from no bytes up to one byte short of the whole, so no proper prefix of these
        // messages may pass as a message itself.
        for (size_t n = 0; n < bytes.size(); ++n) {
            const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
            EXPECT_NE(Why(cut), "") << m.index() << " cut at " << n;
        }
        // The opposite fault: a complete message with a single zero behind it must be refused too,
        // so a decoder has to check that it used up its input.
        std::vector<uint8_t> longer = bytes;
        longer.push_back(0);
        EXPECT_EQ(Why(longer), "bytes after the message");
    }
}

TEST(NetCodec, HostileFieldsAreRefusedWithTheirReason) {
    const std::vector<uint8_t> good = net::Encode(SomeHeartbeat());
    // Offsets in a heartbeat: type 0, ack 1, bound 5, firstSeq 9, count 13, the
    // inputs from 14 (seven bytes each: time, kind, argument; a click then its
    // screen, two bytes more).
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
        const char* why;
    };
    // The offsets follow from the layout above. The first input's kind is at 14 + 4 = 18, and the
    // second input starts at 14 + 7 = 21; zeroing its four time bytes puts it at 0, behind the
    // first input's 12000. The end flag is found from the back, as four bytes of end time follow
    // it.
    const std::vector<Case> cases = {
        {"unknown type", 0, {0x7f}, "unknown message"},
        {"bound past the limit", 5, {0, 0, 0, 0x80}, "time out of range"},
        {"inputs from 0", 9, {0, 0, 0, 0}, "inputs count from 1"},
        {"too many inputs", 13, {static_cast<uint8_t>(net::kMaxInputs + 1)}, "too many inputs"},
        {"unknown input kind", 18, {3}, "unknown input"},
        {"unknown item", 26, {2, 45, 0}, "unknown item"},
        {"times backwards", 21, {0, 0, 0, 0}, "input times go backwards"},
        {"end flag", good.size() - 5, {2}, "bad end flag"},
    };
    for (const Case& c : cases) {
        // Each case patches a fresh copy, so one fault is tested at a time. The copy overwrites in
        // place and leaves the length alone, which makes the field itself the cause of the refusal
        // and not a cut or a surplus.
        std::vector<uint8_t> b = good;
        std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + static_cast<long>(c.at));
        EXPECT_EQ(Why(b), c.why) << c.what;
    }
    std::vector<uint8_t> hello = net::Encode(net::Hello{1, "1.0.1", 9});
    hello[2] = 'X';
    EXPECT_EQ(Why(hello), "not a game of this kind");
    // Encoded anew, since the damage done above would otherwise be reported first and hide this
    // one.
    hello = net::Encode(net::Hello{1, "1.0.1", 9});
    hello[8] = '\n';
    EXPECT_EQ(Why(hello), "text is not printable");
    // Too long is named for its size, whatever its first byte says.
    for (const size_t n : {net::kMaxMessage + 1, size_t{1000}, size_t{2048}}) {
        // The type 0x7f gives "unknown message" in a short message, as tested above; here the size
        // must win, so the length has to be checked before the type byte is looked at. The plus
        // sign in the output turns the byte into an int, which prints as a number and not as a
        // character.
        for (const uint8_t type : {uint8_t{0}, uint8_t{4}, uint8_t{0x7f}, uint8_t{0xff}})
            EXPECT_EQ(Why(std::vector<uint8_t>(n, type)), "message too long") << n << " " << +type;
    }
    EXPECT_EQ(Why({}), "empty message");
}

TEST(NetCodec, InputsReadAsScriptLines) {
    // The session tests below search the records for this wording, with decimal key codes and the
    // item's own name, and feed the same lines to the script parser. A change of form here breaks
    // both.
    EXPECT_EQ(net::ScriptLine({5, net::InputKind::KeyDown, 98}), "5 key-down 98");
    EXPECT_EQ(net::ScriptLine({6, net::InputKind::KeyUp, 88}), "6 key-up 88");
    EXPECT_EQ(net::ScriptLine({7, net::InputKind::Click, 0, ItemId::二人用}), "7 click 二人用");
}

// ---- The state hash ----

// Every kind of field the dumps show moves the hash; a copy hashes alike.
TEST(NetStateHash, EachDumpedFieldChangesTheHash) {
    Form1 base;
    Frame frame(base, GameHandlers());
    frame.Start(0);
    frame.Click(100, ItemId::二人用);
    frame.RunDue(3000, Frame::Until::Through, Frame::Ticks::OnTime);
    const uint64_t h = net::StateHash(base, 3000);
    EXPECT_EQ(net::StateHash(Form1(base), 3000), h);
    EXPECT_NE(net::StateHash(base, 3001), h);
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(Form1&);
    };
    // Each change is relative to the present value (add, append, flip a bit, toggle), so it makes
    // a difference whatever state the match has reached at 3000.
    const std::vector<Case> cases = {
        {"a number", [](Form1& f) { ++f.Speed_X; }},
        {"a sprite moved", [](Form1& f) { f.Mofuron.Left += 0.5f; }},
        {"a picture", [](Form1& f) { f.Windy_1P.Picture = WindyList(f.Windy_1P.Picture.n + 1); }},
        {"a caption", [](Form1& f) { f.Score_1P.Caption += "0"; }},
        {"a colour", [](Form1& f) { f.Score_1P.ForeColor ^= 1; }},
        {"a timer", [](Form1& f) { ++f.Timer_P.Interval; }},
        {"a menu item", [](Form1& f) { f.背景.Enabled = f.背景.Enabled == True ? False : True; }},
        {"the status bar", [](Form1& f) { f.StatusBar1.Panel2 += "x"; }},
    };
    for (const Case& c : cases) {
        // Starting again from the base keeps the changes from piling up, so a failure belongs to
        // the named field alone.
        Form1 changed = base;
        c.change(changed);
        // First makes sure that the change shows in the dump. Without this, a field the dump
        // leaves out would look like a failure of the hash.
        ASSERT_NE(script::Dump(changed, 3000), script::Dump(base, 3000)) << c.what;
        EXPECT_NE(net::StateHash(changed, 3000), h) << c.what;
    }
}

// ---- Keys of a side ----

TEST(NetKeys, PlayerOneKeysPressTheSidesKeysOfTheMode) {
    // Three forms stand for three modes: untouched for the title, the pad and second-player flags
    // for a duel, and the arrow flag for a game against the computer. The mode is read from these
    // flags, so no game has to be run.
    Form1 title;
    Form1 duel;
    duel.Key_1P_Pad = True;
    duel.Key_2P = True;
    Form1 computer;
    computer.Key_1P_Arrow = True;
    struct Case {
        const Form1* f;
        Side side;
        // The key the player pressed on their own keyboard, and the code that goes to the game for
        // it; 0 means that the key is not one of the player's and nothing is sent. In a duel the
        // top side's left arrow (37) becomes X (88), while its own Z gives 0, because players use
        // player one's keys whichever side they play.
        int pressed, sent;
    };
    const std::vector<Case> cases = {
        {&duel, Side::Bottom, vk::Left, vk::Numpad2},
        {&duel, Side::Bottom, vk::Numpad1, vk::Numpad1},
        {&duel, Side::Top, vk::Left, vk::X},
        {&duel, Side::Top, vk::Right, vk::C},
        {&duel, Side::Top, vk::Numpad1, vk::Z},
        {&duel, Side::Top, vk::Space, vk::Z},
        {&duel, Side::Top, vk::Z, 0},
        {&duel, Side::Bottom, vk::X, 0},
        {&computer, Side::Bottom, vk::Numpad3, vk::Right},
        // A side that plays no keys now sends those of a two-player match: a key
        // pressed as the match starts is kept.
        {&computer, Side::Top, vk::Left, vk::X},
        {&title, Side::Bottom, vk::Left, vk::Numpad2},
        {&title, Side::Top, vk::Space, vk::Z},
        {&duel, Side::Bottom, 65, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::SideKey(*c.f, c.side, c.pressed), c.sent)
            << c.pressed << " side " << static_cast<int>(c.side);
}

// ---- Whole sessions ----

// The record run through the simulator: its dumps after every line must be the
// record's own states, and the dump at its end the agreed state of both sides.
void CheckRecordReplays(const std::string& record, const NetSide& a, const NetSide& b) {
    // Splits the record in two: the state lines are what is expected, and the rest becomes a
    // script with a dump after each line. "1000 key-down 98" turns into that line followed by
    // "1000 dump", so the output has one dump per input line, in the order of the states.
    std::istringstream in(record);
    std::string line, script, states, endTime;
    while (std::getline(in, line)) {
        if (line.starts_with("# state ")) {
            // Drops the eight characters of "# state " and puts back the line break that getline
            // took, so that the text has the form of the simulator's output.
            states += line.substr(8) + "\n";
            continue;
        }
        const std::string t = line.substr(0, line.find(' '));
        // The end line closes the record and is not a script command. Its time is kept for one
        // last dump, and whatever follows it is not read.
        if (line.ends_with(" end")) {
            endTime = t;
            break;
        }
        script += line + "\n" + t + " dump\n";
    }
    // A record without an end stops here, before the empty time could reach stoll, which would
    // throw. A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_FALSE(endTime.empty()) << "no end line";
    script::Script parsed;
    std::string error;
    ASSERT_TRUE(script::Parse(script + endTime + " dump\n", parsed, error)) << error;
    std::ostringstream out;
    script::Run(parsed, out);
    const std::string dumps = out.str();
    // Finds where the last dump begins. The text ends in a line break, so the search starts one
    // character before it: in "aa\nbb\n", of length 6, it starts at 4, finds the break at 2 and
    // gives 3. With a single dump nothing is found, and npos + 1 wraps round to 0, the start of
    // the text.
    const size_t last = dumps.rfind('\n', dumps.size() - 2) + 1;
    if (!states.empty()) {
        // Compared line by line, so that a failure names the first difference.
        std::istringstream want(states), got(dumps.substr(0, last));
        std::string w, g;
        int n = 0;
        while (std::getline(want, w)) {
            ++n;
            ASSERT_TRUE(std::getline(got, g)) << "state " << n << " missing";
            ASSERT_EQ(g, w) << "state " << n;
        }
        // The loop has shown that no state lacks its dump; this shows that no dump is left without
        // a state, so the two lists are equally long.
        EXPECT_FALSE(std::getline(got, g)) << "more dumps than states";
    }
    // The trailing line break is left off, because script::Dump is compared here as bare text.
    const std::string final = dumps.substr(last, dumps.size() - last - 1);
    const int64_t end = std::stoll(endTime);
    EXPECT_EQ(final, script::Dump(a.session.agreed(), end));
    EXPECT_EQ(final, script::Dump(b.session.agreed(), end));
}

// Counts matches anywhere in the text, not whole lines. Callers therefore end their pattern with a
// line break where a longer number could follow: "key-down 9" alone would also match 90 and 98.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct BadNetwork {
    // Becomes part of the test's name, so it has to be unique among the instances and made of
    // letters, digits or underscores, as GoogleTest demands.
    const char* name;
    NetConditions c;
};

// GoogleTest looks this function up by its argument's type and uses it to show the parameter in
// messages; without it the struct would be printed as raw bytes.
void PrintTo(const BadNetwork& b, std::ostream* os) {
    *os << b.name;
}

class NetSessionOver : public ::testing::TestWithParam<BadNetwork> {};

// What the simulator shows at t after the record's lines: a state at t with
// every tick before it run, as a shown game is between two ticks.
std::string Simulated(const std::string& record, int64_t t) {
    // Adds a single dump command at t to the record so far, so the output is that one dump.
    script::Script parsed;
    std::string error;
    // An EXPECT and not an ASSERT, because ASSERT macros return without a value and so do not
    // compile in a function that returns a string.
    EXPECT_TRUE(script::Parse(record + std::to_string(t) + " dump\n", parsed, error)) << error;
    std::ostringstream out;
    script::Run(parsed, out);
    std::string dump = out.str();
    // Takes off the closing line break to match script::Dump. The check for an empty text matters
    // after a failed parse, as pop_back on an empty string is undefined.
    if (!dump.empty())
        dump.pop_back();
    return dump;
}

TEST_P(NetSessionOver, BothSidesWriteOneRecordThatReplays) {
    NetLink link(Options(), GetParam().c);
    std::vector<NetEvent> ev = Duel(400, 25, 11);
    // The leave lies between the two stops of the link, 26500 and 32000. The same list can thus
    // serve both runs, and the first comparison still finds a session that is going on.
    ev.push_back({27000, 0, Kind::Leave});
    NetSide& host = link.host();
    NetSide& joiner = link.joiner();
    // A second after the last key, whatever was guessed and corrected, each side
    // shows what the simulator makes of the inputs both agree on.
    link.Run(ev, 26500);
    for (NetSide* side : {&host, &joiner}) {
        // A shown form has run its ticks through Now(), while a dump at t shows the ticks before
        // t. Asking for Now() + 1 makes the two mean the same moment.
        const int64_t t = side->frame.Now() + 1;
        EXPECT_EQ(script::Dump(side->form, t), Simulated(side->record, t));
        // Proves that the network forced some wrong guesses. Without it the test could pass on a
        // run where nothing had to be corrected.
        EXPECT_GT(side->session.stats().corrections, 0);
    }
    link.Run(ev, 32000);
    ASSERT_EQ(host.session.phase(), Session::Phase::Over);
    ASSERT_EQ(joiner.session.phase(), Session::Phase::Over);
    EXPECT_EQ(host.session.reason(), Session::EndReason::Left);
    EXPECT_EQ(joiner.session.reason(), Session::EndReason::OtherLeft);
    EXPECT_EQ(joiner.session.endText(), "the other player left");
    EXPECT_EQ(host.record, joiner.record);
    // Both players' keys are in it, each as its side's keys of the duel.
    EXPECT_GT(Count(host.record, "key-down 98\n"), 5);
    EXPECT_GT(Count(host.record, "key-down 88\n"), 5);
    EXPECT_GT(Count(host.record, "key-down 90\n"), 5);
    // 37 is the left arrow that a player really presses. It must have been turned into the side's
    // key, 98 or 88, before it reached the record.
    EXPECT_EQ(Count(host.record, "key-down 37\n"), 0);
    // The start click appears once, even where the link loses or doubles packets.
    EXPECT_EQ(Count(host.record, "click 二人用\n"), 1);
    CheckRecordReplays(host.record, host, joiner);
    // The game goes on locally from the last shared state.
    EXPECT_EQ(host.form.Score_1P.Caption, host.session.agreed().Score_1P.Caption);
    EXPECT_FALSE(host.form.Ended);
}

// The seeds are fixed, so a failing network can be run again just as it was. The outages of 2 s
// and the stops of 1 s are short enough for the session to live through; a longer one would end it
// as lost, as the silence test shows. Side 0 is the host and side 1 the joiner. Designated
// initialisers must keep the order in which NetConditions declares its fields.
INSTANTIATE_TEST_SUITE_P(Networks, NetSessionOver,
                         ::testing::Values(BadNetwork{"Clean", {.delayMs = 10}},
                                           BadNetwork{"Lossy",
                                                      {.delayMs = 0,
                                                       .jitterMs = 150,
                                                       .loss = 0.05,
                                                       .duplicate = 0.03,
                                                       .blackoutAt = 9000,
                                                       .blackoutMs = 2000,
                                                       .seed = 3}},
                                           BadNetwork{"JoinerStopped",
                                                      {.delayMs = 30,
                                                       .jitterMs = 120,
                                                       .loss = 0.05,
                                                       .duplicate = 0.03,
                                                       .blackoutAt = 15000,
                                                       .blackoutMs = 2000,
                                                       .stoppedSide = 1,
                                                       .stoppedAt = 6000,
                                                       .stoppedMs = 1000,
                                                       .seed = 4}},
                                           BadNetwork{"HostStopped",
                                                      {.delayMs = 75,
                                                       .jitterMs = 10,
                                                       .loss = 0.05,
                                                       .stoppedSide = 0,
                                                       .stoppedAt = 12000,
                                                       .stoppedMs = 1000,
                                                       .seed = 5}}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(NetSession, TheStoppedSideIsWaitedForAndCatchesUpEveryTick) {
    NetLink link(Options(false),
                 {.delayMs = 20, .stoppedSide = 0, .stoppedAt = 5000, .stoppedMs = 1000});
    std::vector<NetEvent> ev = Duel(400, 8, 21);
    // 5600 falls inside the host's stop from 5000 to 6000, so the joiner must be seen waiting at
    // this very point. Moving either time means moving the other.
    link.Run(ev, 5600);
    EXPECT_TRUE(link.joiner().session.waiting());
    EXPECT_GE(link.joiner().session.stats().waits, 1);
    ev.push_back({9000, 1, Kind::Leave});
    link.Run(ev, 12000);
    EXPECT_FALSE(link.joiner().session.waiting());
    EXPECT_EQ(link.host().record, link.joiner().record);
    // These records were made without states, so the replay is judged by its final state, which
    // must equal what both sides agreed on.
    CheckRecordReplays(link.host().record, link.host(), link.joiner());
}

// Two keys of one player that play the same side key (an arrow and the keypad,
// or the keyboard and a pad): letting one go while the other is held keeps the
// side walking, as it does in a local game.
TEST(NetSession, TheSideKeyIsLetGoWhenItsLastHolderIs) {
    NetLink link(Options(false), {.delayMs = 20});
    // The left arrow and numpad 2 both play key 98 for the host. Left goes down at 1000, numpad 2
    // at 1200; Left comes up at 1500 and numpad 2 at 2000. The release at 1500 must leave no
    // key-up in the record, since the other key still holds 98.
    const std::vector<NetEvent> ev = {
        {400, 0, Kind::Click, 0, ItemId::二人用}, {1000, 0, Kind::Down, vk::Left},
        {1200, 0, Kind::Down, vk::Numpad2},       {1500, 0, Kind::Up, vk::Left},
        {2000, 0, Kind::Up, vk::Numpad2},         {3000, 0, Kind::Leave}};
    link.Run(ev, 4000);
    const std::string& record = link.host().record;
    std::vector<int64_t> downs, ups;
    std::istringstream in(record);
    for (std::string line; std::getline(in, line);) {
        // The record's lines begin with their time, and stoll reads up to the first space, so the
        // whole line can be handed to it.
        if (line.ends_with(" key-down 98"))
            downs.push_back(std::stoll(line));
        else if (line.ends_with(" key-up 98"))
            ups.push_back(std::stoll(line));
    }
    // Both presses are recorded, but a single release. These are ASSERTs because the elements are
    // indexed next.
    ASSERT_EQ(downs.size(), 2u) << record;
    ASSERT_EQ(ups.size(), 1u) << record;
    // The difference is compared, not the times themselves, as the session's clock need not start
    // with the link's: from the first press at 1000 to the last release at 2000 makes 1000 ms.
    EXPECT_EQ(ups[0] - downs[0], 1000) << record;
    EXPECT_EQ(record, link.joiner().record);
}

TEST(NetSession, TheJoinersClockFollowsTheHosts) {
    NetLink link(Options(false), {.delayMs = 50});
    link.Run({}, 6000);
    const int64_t t = link.now();
    // Both clocks are read at one instant of the link. Mono turns it into the side's own machine
    // time, and Now turns that into session time, which is where the two sides should agree.
    const int64_t host = link.host().session.Now(link.host().Mono(t));
    const int64_t joiner = link.joiner().session.Now(link.joiner().Mono(t));
    EXPECT_LE(std::abs(host - joiner), 5) << host << " " << joiner;
    // Twice the one-way delay of 50 ms; it can be exact because this link is given no jitter.
    EXPECT_EQ(link.joiner().session.roundTrip(), 100);
}

TEST(NetSession, ADesyncEndsBothSidesNamingTheSecond) {
    NetLink link(Options(), {.delayMs = 30, .jitterMs = 30});
    std::vector<NetEvent> ev = Duel(400, 6, 5);
    // The joiner's game is made to differ at 3500, between two whole seconds. The next one is 4,
    // and that is the second both sides have to name.
    ev.push_back({3500, 1, Kind::Diverge});
    link.Run(ev, 8000);
    for (int s = 0; s < 2; ++s) {
        const Session& session = link.side(s).session;
        EXPECT_EQ(session.reason(), Session::EndReason::Desync) << s;
        EXPECT_EQ(session.endText(), "the two games went apart at 4 s") << s;
    }
    // The evidence: the records' states part where the games did.
    EXPECT_NE(link.host().record, link.joiner().record);
    // The altered caption shows up in the joiner's recorded states and not in the host's. This
    // search needs the states switched on in the options.
    EXPECT_GT(Count(link.joiner().record, "\"Score_1P.Caption\":\"9\""), 0);
    EXPECT_EQ(Count(link.host().record, "\"Score_1P.Caption\":\"9\""), 0);
}

TEST(NetSession, BothReturningToTheTitleDropsTheQuitThatWouldFollow) {
    NetLink link(Options(), {.delayMs = 40, .jitterMs = 20});
    std::vector<NetEvent> ev = Duel(400, 3, 8);
    // Both go back to the title within a few milliseconds: the host's click
    // comes first; the joiner's would now quit, and is dropped on both sides.
    ev.push_back({4000, 0, Kind::Click, 0, ItemId::閉じる});
    // With at least 40 ms of delay the joiner cannot yet know of the host's click 3 ms earlier, so
    // it clicks with the match still on its screen.
    ev.push_back({4003, 1, Kind::Click, 0, ItemId::閉じる});
    link.Run(ev, 5000);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(link.side(s).session.phase(), Session::Phase::Running) << s;
        // This is the caption the item has on the title, where it quits the game; in a match it
        // reads "ﾀｲﾄﾙに戻る". So it shows that both sides are back at the title, and the phase above
        // shows that neither has quit.
        EXPECT_EQ(link.side(s).form.閉じる.Caption, "ﾓﾌﾛﾝ！の終了") << s;
    }
    // Both leave at once: the earlier end time is the end of both records.
    ev.push_back({5500, 0, Kind::Leave});
    ev.push_back({5500, 1, Kind::Leave});
    link.Run(ev, 9000);
    EXPECT_EQ(link.host().session.reason(), Session::EndReason::Left);
    EXPECT_EQ(link.joiner().session.reason(), Session::EndReason::Left);
    EXPECT_EQ(link.host().record, link.joiner().record);
    // The dropped click leaves no trace in the record; otherwise the replay would quit at the
    // title.
    EXPECT_EQ(Count(link.host().record, "click 閉じる\n"), 1);
    CheckRecordReplays(link.host().record, link.host(), link.joiner());
}

// A click counts only for the screen its player saw. The link takes 100 ms each
// way, so a click 50 ms after the other's is made before that one arrives.
TEST(NetSession, AClickForAScreenThatIsGoneIsDroppedOnBothSides) {
    struct Case {
        const char* what;
        std::vector<NetEvent> clicks;
        const char* closeCaption; // both sides' after the clicks
        int returns;              // clicks of 閉じる in the record
    };
    // The last case is the subtle one. The host's click at 4020 starts a new match, so when the
    // joiner's return of 4050 is judged a match is on again and the item means "return" once more.
    // It belongs to the old match all the same and must not end the new one, hence the match's
    // caption in this row.
    const std::vector<Case> cases = {
        {"the host's return first: the joiner's, made on the match, is dropped",
         {{4000, 0, Kind::Click, 0, ItemId::閉じる}, {4050, 1, Kind::Click, 0, ItemId::閉じる}},
         "ﾓﾌﾛﾝ！の終了",
         1},
        {"the joiner's return first: the host's, made on the match, is dropped",
         {{4000, 1, Kind::Click, 0, ItemId::閉じる}, {4050, 0, Kind::Click, 0, ItemId::閉じる}},
         "ﾓﾌﾛﾝ！の終了",
         1},
        {"the host's return shows on the joiner's screen just before its click lands",
         {{4000, 0, Kind::Click, 0, ItemId::閉じる},
          {4400, 1, Kind::Click, 0, ItemId::閉じる, 400}},
         "ﾓﾌﾛﾝ！の終了",
         1},
        {"the host returns and starts a new match: the joiner's return of the old is dropped",
         {{4000, 0, Kind::Click, 0, ItemId::閉じる},
          {4020, 0, Kind::Click, 0, ItemId::二人用},
          {4050, 1, Kind::Click, 0, ItemId::閉じる}},
         "ﾀｲﾄﾙに戻る",
         1},
    };
    for (const Case& c : cases) {
        NetLink link(Options(), {.delayMs = 100});
        std::vector<NetEvent> ev = Duel(400, 3, 8);
        ev.insert(ev.end(), c.clicks.begin(), c.clicks.end());
        link.Run(ev, 5000);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(link.side(s).session.phase(), Session::Phase::Running) << c.what << s;
            EXPECT_EQ(link.side(s).form.閉じる.Caption, c.closeCaption) << c.what << s;
        }
        ev.push_back({5500, 0, Kind::Leave});
        link.Run(ev, 8000);
        EXPECT_EQ(link.host().record, link.joiner().record) << c.what;
        // The dropped click must be missing from the record too, not just without effect on the
        // screen.
        EXPECT_EQ(Count(link.host().record, "click 閉じる\n"), c.returns) << c.what;
        CheckRecordReplays(link.host().record, link.host(), link.joiner());
    }
}

TEST(NetSession, SilenceEndsTheSessionAndOneRecordIsAPrefixOfTheOther) {
    // The outage lasts from 3000 to 23000 and the run stops at 14000, so no word gets through
    // again. Each side has to find out by itself that the other is gone.
    NetLink link(Options(false), {.delayMs = 20, .blackoutAt = 3000, .blackoutMs = 20000});
    link.Run(Duel(400, 5, 9), 14000);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(link.side(s).session.reason(), Session::EndReason::Lost) << s;
        EXPECT_EQ(link.side(s).session.endText(), "connection lost") << s;
    }
    const std::string& a = link.host().record;
    const std::string& b = link.joiner().record;
    // The sides may have stopped at different points, since neither could learn how far the other
    // had got. One may be shorter, but they must not contradict each other.
    EXPECT_TRUE(a.starts_with(b) || b.starts_with(a));
    // An empty text is a prefix of everything, so some content is asked for as well.
    EXPECT_GT(Count(a, "\n"), 10);
}

TEST(NetSession, ADifferentVersionIsRefusedWithAMessage) {
    net::SessionOptions old = Options(false);
    old.gameVersion = "0.9";
    // The two sessions are driven by hand here, without a link, and packets are carried across
    // once in each direction. The order matters: the joiner speaks first, and the host has an
    // answer to take only after it has received the hello.
    Form1 hf, jf;
    Frame hframe(hf, GameHandlers()), jframe(jf, GameHandlers());
    Session host(net::Role::Host, hf, hframe, Options(false), 0);
    Session joiner(net::Role::Joiner, jf, jframe, old, 0);
    joiner.Connected(10);
    for (const net::Packet& p : joiner.TakeOutgoing())
        host.Receive(20, p.bytes);
    for (const net::Packet& p : host.TakeOutgoing())
        joiner.Receive(30, p.bytes);
    EXPECT_EQ(host.phase(), Session::Phase::Local);
    EXPECT_EQ(joiner.phase(), Session::Phase::Local);
    const auto hn = host.TakeNotices();
    const auto jn = joiner.TakeNotices();
    ASSERT_EQ(hn.size(), 1u);
    EXPECT_EQ(hn[0].kind, Session::Notice::Kind::WeRefused);
    ASSERT_EQ(jn.size(), 1u);
    EXPECT_EQ(jn[0].kind, Session::Notice::Kind::PeerRefused);
    EXPECT_EQ(jn[0].text, "the host plays version 1.0.1, you play 0.9");
    // Both games stay playable as local games.
    EXPECT_EQ(joiner.Click(40, ItemId::二人用), Session::ClickResult::Ran);
    EXPECT_EQ(jf.Key_2P, True);
}

// A started session over a short link; a side then hears hostile heartbeats.
TEST(NetSession, AMessageThatBreaksItsPromisesOrALimitEndsTheSessionNamingIt) {
    using net::InputKind;
    struct Case {
        const char* what;
        int to; // the side that hears them: 0 host, 1 joiner
        std::vector<net::Heartbeat> hbs;
        const char* text;
    };
    // Makes a heartbeat that is in order except for what the case puts in. Its default bound of
    // 2000 is the time to which the link is run before the message is delivered, so the promise
    // itself gives no offence.
    const auto beat = [](std::vector<net::Input> inputs, int64_t bound = 2000) {
        net::Heartbeat hb;
        hb.bound = bound;
        hb.inputs = std::move(inputs);
        return hb;
    };
    const auto ending = [](int64_t endAt) {
        net::Heartbeat hb;
        hb.bound = 2000;
        hb.ending = true;
        hb.endAt = endAt;
        return hb;
    };
    // Starts at number 5 although the joiner has sent no input so far, so 1 to 4 would be missing.
    net::Heartbeat gap = beat({{3000, InputKind::KeyDown, vk::X}});
    gap.firstSeq = 5;
    // The host has sent a single input, the click that starts the match, so 3 acknowledges more
    // than there is.
    net::Heartbeat acks = beat({});
    acks.ack = 3;
    // Six heartbeats of 48 inputs, a millisecond apart: 288 in one second.
    std::vector<net::Heartbeat> storm;
    for (uint32_t h = 0; h < 6; ++h) {
        net::Heartbeat hb = beat({});
        // The numbering goes on without a gap, 1, 49, 97 up to 241, and the times follow it from
        // 2001 to 2000 + 241 + 47 = 2288. C is the joiner's own key and its presses and releases
        // alternate, so the number of inputs is the one thing to object to.
        hb.firstSeq = 1 + h * static_cast<uint32_t>(net::kMaxInputs);
        for (size_t i = 0; i < net::kMaxInputs; ++i)
            hb.inputs.push_back({2000 + hb.firstSeq + static_cast<int64_t>(i),
                                 i % 2 ? InputKind::KeyUp : InputKind::KeyDown, vk::C});
        storm.push_back(hb);
    }
    const int64_t hour = 3'600'000;
    const std::vector<Case> cases = {
        {"an input before the promise",
         0,
         {beat({{100, InputKind::KeyDown, vk::X}})},
         "(an input before its promise)"},
        {"a gap in the inputs", 0, {gap}, "(inputs missing)"},
        {"acknowledges inputs never sent", 0, {acks}, "(acknowledges inputs never sent)"},
        {"an end at the last time there is", 0, {ending(net::kMaxTime)}, "(an end too far ahead)"},
        {"an end an hour ahead", 1, {ending(2000 + hour)}, "(an end too far ahead)"},
        {"a promise an hour ahead", 0, {beat({}, 2000 + hour)}, "(a promise too far ahead)"},
        {"an input an hour ahead",
         1,
         {beat({{2000 + hour, InputKind::KeyDown, vk::Left}})},
         "(an input too far ahead)"},
        {"the joiner walks the host's player",
         0,
         {beat({{2000, InputKind::KeyDown, vk::Numpad2}})},
         "(a key that is not its own)"},
        {"the joiner lets go of the host's key",
         0,
         {beat({{2000, InputKind::KeyUp, vk::Left}})},
         "(a key that is not its own)"},
        {"the host walks the joiner's player",
         1,
         {beat({{2000, InputKind::KeyDown, vk::X}})},
         "(a key that is not its own)"},
        {"code 0", 0, {beat({{2000, InputKind::KeyDown, 0}})}, "(a key that is not its own)"},
        {"code 255", 1, {beat({{2000, InputKind::KeyDown, 255}})}, "(a key that is not its own)"},
        {"code 1000", 0, {beat({{2000, InputKind::KeyUp, 1000}})}, "(a key that is not its own)"},
        {"code 65535",
         1,
         {beat({{2000, InputKind::KeyDown, 65535}})},
         "(a key that is not its own)"},
        {"a click of no item",
         0,
         {beat({{2000, InputKind::Click, 0, static_cast<ItemId>(200)}})},
         "(unknown item)"},
        {"more inputs in a second than a player makes", 0, storm, "(too many inputs)"},
    };
    for (const Case& c : cases) {
        NetLink link(Options(false), {.delayMs = 5});
        link.Run({{400, 0, Kind::Click, 0, ItemId::二人用}}, 2000);
        NetSide& side = link.side(c.to);
        // The joiner has the host's click already: the host's inputs go on from 2.
        for (net::Heartbeat hb : c.hbs) {
            // Numbers are shifted by one for the joiner, which has input 1 from the host. Without
            // the shift the message would repeat a number already used, and the case would not
            // test what it names.
            hb.firstSeq += static_cast<uint32_t>(c.to);
            side.session.Receive(side.Mono(2000), net::Encode(hb));
        }
        // The verdict is read after a poll a millisecond later, so that a fault found on receipt
        // and one found as the game moves on are both covered.
        side.session.Poll(side.Mono(2001));
        EXPECT_EQ(side.session.reason(), Session::EndReason::BadMessage) << c.what;
        EXPECT_EQ(side.session.endText(),
                  std::string("the other side sent a bad message ") + c.text)
            << c.what;
        // Nothing of it ran: the agreed game is where the session was.
        EXPECT_LE(side.session.agreedTime(), 2001) << c.what;
        // The shown game may run ahead of the agreed one by its usual allowance, but the bad
        // message must not have carried it further.
        EXPECT_LE(side.frame.Now(), 2001 + net::kMaxAheadMs) << c.what;
        // TakeRecord gives the lines the session has not yet handed over, and side.record those
        // already collected. Both are searched, so that an accepted key could not hide in either.
        EXPECT_EQ(Count(side.session.TakeRecord() + side.record, "key-"), 0) << c.what;
    }
    NetLink link(Options(false), {.delayMs = 5});
    link.Run({}, 2000);
    const uint8_t junk[] = {4, 1, 2};
    // No poll follows here: bytes that cannot be decoded have to end the session within Receive
    // itself.
    link.joiner().session.Receive(link.joiner().Mono(2000), junk);
    EXPECT_EQ(link.joiner().session.endText(),
              "the other side sent a bad message (message cut short)");
}

// A peer that answers pings but whose promise stands still: first "not
// answering", then lost; answers to pings never count as hearing it.
TEST(NetSession, APeerWhosePromiseStandsStillIsNotAnsweringThenLost) {
    struct Case {
        const char* what;
        bool heartbeats; // a heartbeat with the old promise, or a pong
    };
    for (const Case c : {Case{"only pongs", false}, Case{"heartbeats standing still", true}}) {
        // The joiner stops for good at 2 s; its stand-in answers every 50 ms.
        NetLink link(Options(false),
                     {.delayMs = 5, .stoppedSide = 1, .stoppedAt = 2000, .stoppedMs = 100000});
        link.Run({}, 2000);
        NetSide& host = link.host();
        // Moves the link on by 50 ms at a time and then hands the host one answer. The heartbeat
        // repeats the bound 1990 and so promises nothing new. The pong looks like a healthy 10 ms
        // round trip with the host's own time, so that nothing but the lack of progress can count
        // against the peer.
        const auto answerUntil = [&](int64_t until) {
            while (link.now() < until) {
                link.Run({}, link.now() + 50);
                const int64_t mono = host.Mono(link.now());
                net::Heartbeat hb;
                hb.bound = 1990;
                const net::Message m =
                    c.heartbeats ? net::Message(hb)
                                 : net::Message(net::Pong{static_cast<uint32_t>(mono - 10),
                                                          host.session.Now(mono)});
                host.session.Receive(mono, net::Encode(m));
            }
        };
        // The limit is tested 300 ms to either side. The margin covers the 50 ms steps and the
        // little time between the last real heartbeat and the stop.
        answerUntil(2000 + net::kQuietMs - 300);
        EXPECT_FALSE(host.session.notAnswering()) << c.what;
        answerUntil(2000 + net::kQuietMs + 300);
        EXPECT_TRUE(host.session.notAnswering()) << c.what;
        EXPECT_EQ(host.session.phase(), Session::Phase::Running) << c.what;
        // Options() leaves silenceMs at its default, so reading it from a fresh SessionOptions
        // gives the value the host is using.
        answerUntil(2300 + net::SessionOptions{}.silenceMs);
        EXPECT_EQ(host.session.phase(), Session::Phase::Over) << c.what;
        EXPECT_EQ(host.session.reason(), Session::EndReason::Lost) << c.what;
        EXPECT_EQ(host.session.endText(), "connection lost") << c.what;
        // Once the session is over it is reported as lost, and the milder "not answering" must no
        // longer be shown beside it.
        EXPECT_FALSE(host.session.notAnswering()) << c.what;
    }
}

// The round trip a hostile host's welcome claims is checked as a pong's is:
// the joiner's clock never starts far ahead.
TEST(NetSession, AWelcomesRoundTripIsBelievedOnlyWhenSane) {
    struct Case {
        const char* what;
        uint32_t echo; // the hello went at mono 10000, the welcome comes at 10100
        int64_t now, rtt;
    };
    // Arriving at 10100, the honest echo gives a trip of 100 ms, and the clock starts at half of
    // it, 50. The echo 10101 gives -1, which in 32 unsigned bits is a huge age; the last case is
    // one millisecond over the limit. A claim that is not believed leaves the clock at 0 and the
    // round trip at -1, for unknown.
    const std::vector<Case> cases = {
        {"an honest round trip", 10000, 50, 100},
        {"2^31 ms ago", 10100u - 0x80000000u, 0, -1},
        {"from the future", 10101, 0, -1},
        {"longer than a round trip is believed",
         10100 - static_cast<uint32_t>(net::kMaxRoundTripMs) - 1, 0, -1},
    };
    for (const Case& c : cases) {
        Form1 form;
        Frame frame(form, GameHandlers());
        Session joiner(net::Role::Joiner, form, frame, Options(false), 0);
        joiner.Connected(10000);
        joiner.Receive(10100, net::Encode(net::Welcome{net::kProtocolVersion, kVersion, c.echo}));
        ASSERT_EQ(joiner.phase(), Session::Phase::Running) << c.what;
        EXPECT_EQ(joiner.Now(10100), c.now) << c.what;
        EXPECT_EQ(joiner.roundTrip(), c.rtt) << c.what;
        // Nor does a pong's.
        joiner.Receive(10200, net::Encode(net::Pong{10200u - 0x80000000u, 100}));
        // The echo is sound here, a trip of 50 ms, but the time it carries is the last there is.
        // One good field must not make the other believed.
        joiner.Receive(10200, net::Encode(net::Pong{10150, net::kMaxTime}));
        // Neither pong may have changed the round trip. The bound checked next has the same
        // purpose for the clock: from 10100 to 70100 are 60000 ms, and 2 % of that is the 1200
        // allowed on top.
        EXPECT_EQ(joiner.roundTrip(), c.rtt) << c.what;
        // The clock runs at most 2 % fast while it follows the host.
        EXPECT_LE(joiner.Now(70100), 60000 + c.now + 1200) << c.what;
    }
}

// Refusals are read by their reason, never shown as the other side wrote them.
TEST(NetSession, ARefusalIsShownInOurWordsByItsReason) {
    struct Case {
        net::Refuse refuse;
        const char* text;
    };
    // Printable text, so the codec lets it through; keeping it off the screen is left to the
    // session.
    const std::string raw = "you have been hacked: visit example.invalid";
    // A version or protocol number from the other side is shown if it looks like one, as "2.0"
    // does, and replaced by a question mark if not. The other reasons ignore the text altogether.
    // The 4 is this side's own protocol number and has to be changed here when the protocol's is.
    const std::vector<Case> cases = {
        {{net::RefuseReason::Version, "2.0"}, "the host plays version 2.0, you play 1.0.1"},
        {{net::RefuseReason::Version, raw}, "the host plays version ?, you play 1.0.1"},
        {{net::RefuseReason::Protocol, "9"}, "the host speaks network protocol 9, you speak 4"},
        {{net::RefuseReason::Busy, raw}, "the host is playing with someone else"},
        {{net::RefuseReason::Declined, raw}, "the host is playing a match and said no"},
        {{net::RefuseReason::BadMessage, raw}, "the host could not read our message"},
    };
    for (const Case& c : cases) {
        Form1 form;
        Frame frame(form, GameHandlers());
        Session joiner(net::Role::Joiner, form, frame, Options(false), 0);
        joiner.Connected(10);
        joiner.Receive(20, net::Encode(c.refuse));
        const auto notices = joiner.TakeNotices();
        ASSERT_EQ(notices.size(), 1u) << c.text;
        EXPECT_EQ(notices[0].kind, Session::Notice::Kind::PeerRefused);
        EXPECT_EQ(notices[0].text, c.text);
    }
    // A waiting host takes no refusal at all.
    Form1 form;
    Frame frame(form, GameHandlers());
    Session host(net::Role::Host, form, frame, Options(false), 0);
    // The host has asked nobody to let it in, so a refusal answers nothing and must not give rise
    // to a notice.
    host.Receive(20, net::Encode(net::Refuse{net::RefuseReason::Busy, raw}));
    EXPECT_TRUE(host.TakeNotices().empty());
}

// Inputs made before an orderly end are in both records, however many are on
// their way when it is announced, and after an outage too.
TEST(NetSession, AnOrderlyEndWaitsForEveryInputBeforeIt) {
    struct Case {
        const char* what;
        NetConditions c;
        std::vector<NetEvent> ev;
        int side;         // whose key-downs are counted
        const char* code; // the side's key in the record
        int64_t end;      // the host leaves then
    };
    // The host taps ← n times a millisecond apart from 2000, then holds it.
    const auto taps = [](int n, int64_t leaveAfter) {
        // For n = 24 the presses fall at 2000, 2002 up to 2046, the releases a millisecond after
        // each, and the final press at 2048. That makes 49 inputs, one more than the 48 that fit
        // into a heartbeat. Leaving 100 ms later gives the end time 2148 in the table.
        std::vector<NetEvent> ev = {{400, 0, Kind::Click, 0, ItemId::二人用}};
        for (int i = 0; i < n; ++i) {
            ev.push_back({2000 + 2 * i, 0, Kind::Down, vk::Left});
            ev.push_back({2001 + 2 * i, 0, Kind::Up, vk::Left});
        }
        ev.push_back({2000 + 2 * n, 0, Kind::Down, vk::Left});
        ev.push_back({2000 + 2 * n + leaveAfter, 0, Kind::Leave});
        return ev;
    };
    // The joiner holds → from 9 s; the link is out from 10 s to 12 s.
    std::vector<NetEvent> held = {{400, 0, Kind::Click, 0, ItemId::二人用}};
    // Imitates a keyboard's repeat: the first gap is the longer delay, the following ones the
    // repeat interval.
    for (int64_t t = 9000; t < 12500; t += t == 9000 ? RepeatDelayMs : RepeatIntervalMs)
        held.push_back({t, 1, Kind::Down, vk::Right});
    // Leaves 10 ms before the link returns, so the end is announced into the outage. The repeats
    // from then until 12500 come after the end.
    held.push_back({11990, 0, Kind::Leave});
    const std::vector<Case> cases = {
        {"24 taps, leaving 100 ms later", {.delayMs = 200}, taps(24, 100), 0, "key-down 98", 2148},
        {"24 taps, leaving 200 ms later", {.delayMs = 200}, taps(24, 200), 0, "key-down 98", 2248},
        {"25 taps", {.delayMs = 200}, taps(25, 100), 0, "key-down 98", 2150},
        // Past the rate the other side takes, inputs come later, none dropped.
        {"150 taps in 300 ms", {.delayMs = 20}, taps(150, 2000), 0, "key-down 98", 4300},
        {"a held key through an outage",
         {.delayMs = 50, .blackoutAt = 10000, .blackoutMs = 2000},
         held,
         1,
         "key-down 67",
         11990},
    };
    for (const Case& c : cases) {
        NetLink link(Options(), c.c);
        // The six seconds after the leave give time for resending what the outage or the rate
        // limit held back and for both sides to settle the end.
        link.Run(c.ev, c.end + 6000);
        ASSERT_EQ(link.host().session.reason(), Session::EndReason::Left) << c.what;
        ASSERT_EQ(link.joiner().session.reason(), Session::EndReason::OtherLeft) << c.what;
        EXPECT_EQ(link.host().record, link.joiner().record) << c.what;
        // Every key-down made before the end (the clocks are a few ms apart).
        int before = 0, around = 0;
        for (const NetEvent& e : c.ev) {
            if (e.side == c.side && e.kind == Kind::Down) {
                // Adds one for presses more than 5 ms before the end, which must be in the record;
                // the line below also takes those up to 5 ms after it, which may be. For an end at
                // 11990 a press at 11980 is required, while one at 11993 is merely allowed.
                before += e.t < c.end - 5;
                around += e.t < c.end + 5;
            }
        }
        const int got = Count(link.host().record, c.code);
        EXPECT_GE(got, before) << c.what;
        EXPECT_LE(got, around) << c.what;
        CheckRecordReplays(link.host().record, link.host(), link.joiner());
    }
}

// A key held or pressed as the match starts, before the click that starts it
// has reached the joiner, is sent and applied in the match.
TEST(NetSession, AKeyAroundTheStartOfAMatchIsKept) {
    struct Case {
        const char* what;
        std::vector<NetEvent> keys;
    };
    // The first press comes 100 ms before the host's click at 400, and the repeats carry on
    // through the start of the match, so the key is down on both sides of it.
    std::vector<NetEvent> held = {{300, 1, Kind::Down, vk::Right}};
    for (int64_t t = 300 + RepeatDelayMs; t < 1500; t += RepeatIntervalMs)
        held.push_back({t, 1, Kind::Down, vk::Right});
    held.push_back({1500, 1, Kind::Up, vk::Right});
    const std::vector<Case> cases = {
        {"held from before the click", held},
        {"pressed 60 ms after it",
         {{460, 1, Kind::Down, vk::Right}, {560, 1, Kind::Up, vk::Right}}},
    };
    // A pointer to the member that holds the top side's character, so that the same sprite can be
    // read from the agreed forms of different links.
    const Sprite Form1::*character = ViewOf(Side::Top).character;
    // Plays one match with the given keys and hands back the finished link, so that its sessions
    // and records can still be read. With 100 ms of delay the click of 400 reaches the joiner at
    // about 500, after the press at 460. The click is appended behind the keys, so the list is not
    // in order of time.
    const auto play = [](std::vector<NetEvent> ev) {
        auto link = std::make_unique<NetLink>(Options(), NetConditions{.delayMs = 100});
        ev.push_back({400, 0, Kind::Click, 0, ItemId::二人用});
        ev.push_back({2500, 0, Kind::Leave});
        link->Run(ev, 5000);
        return link;
    };
    // The same match without a key, for comparison. A character that stands elsewhere than in this
    // one shows that the key was really applied in the match, and not just written to the record.
    const auto still = play({});
    for (const Case& c : cases) {
        const auto link = play(c.keys);
        const std::string& record = link->host().record;
        EXPECT_EQ(record, link->joiner().record) << c.what;
        EXPECT_GT(Count(record, "key-down 67\n"), 0) << c.what << "\n" << record;
        EXPECT_NE((link->host().session.agreed().*character).Left,
                  (still->host().session.agreed().*character).Left)
            << c.what;
        CheckRecordReplays(record, link->host(), link->joiner());
    }
}

} // namespace
