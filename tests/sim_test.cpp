// The simulator's script language, its refusals, its dumps and golden traces.
#include "frame/frame.h"
#include "sim/generate.h"
#include "sim/script.h"

#include "started.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace mofuron;

namespace {

// Parses the text and returns everything the run writes, so tests can compare dumps as strings. A
// refused script is reported with its error but does not end the calling test, so what was parsed
// up to then still runs and later checks may fail as well.
std::string RunScript(const std::string& text) {
    sim::Script s;
    std::string error;
    EXPECT_TRUE(sim::Parse(text, s, error)) << error;
    std::ostringstream out;
    sim::Run(s, out);
    return out.str();
}

// Binary mode keeps every byte as stored, line ends included. A file that cannot be opened gives
// an empty string, because the iterator of a failed stream equals the end iterator at once.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The simulator as a process. Its input comes from `input` through a pipe (left
// open after it with keepOpen) or from the file stdinPath; its output goes to
// stdoutPath when given. Killed after ten seconds.
struct SimResult {
    // Stays -1 also when the pipe could not be made, since the default result is then returned.
    int status = -1; // the exit status, or -1 when killed
    std::string out, err;
};

// Both outputs go to files, not pipes: the parent reads them after the child has ended, and a full
// pipe would block the child in the meantime.
SimResult RunSimProcess(const std::string& input, bool keepOpen = false,
                        const char* stdinPath = nullptr, const char* stdoutPath = nullptr) {
    const auto dir = std::filesystem::temp_directory_path();
    // The process id keeps test processes running side by side from sharing files. Calls within
    // one process reuse the names in turn, each truncating them on opening and removing them at
    // the end.
    const std::string tag = std::to_string(::getpid());
    const auto outFile = dir / ("mofuron_sim_out." + tag);
    const auto errFile = dir / ("mofuron_sim_err." + tag);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = stdinPath ? ::open(stdinPath, O_RDONLY) : pipeFds[0];
        const int out =
            ::open(stdoutPath ? stdoutPath : outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The files become descriptors 0, 1 and 2 before the exec. The child must also drop its
        // copy of the pipe's write end, or its own input would not reach end of file after the
        // parent closes. Status 127 means the exec failed.
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::close(pipeFds[1]);
        ::execl(MOFURON_SIM, MOFURON_SIM, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    ::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored, writing to a child that has already exited returns an error and fails
    // the check below instead of killing the test process. The setting stays for the rest of the
    // process.
    if (!input.empty()) {
        // One write must take the whole input. It happens before the time limit starts counting,
        // so input beyond the pipe's capacity waits for the child to read.
        EXPECT_EQ(::write(pipeFds[1], input.data(), input.size()), ssize_t(input.size()));
    }
    // Closing the write end is what gives the child its end of file. With keepOpen this waits
    // until the child is gone.
    if (!keepOpen)
        ::close(pipeFds[1]);
    SimResult r;
    int status = 0;
    // waitpid returns 0 while the child still runs. The limit counts naps, not clock time: 1000 of
    // 10 ms make 10000.
    for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
        // The second waitpid blocks until the killed child is reaped and puts the signal into
        // status, so WIFEXITED is false below and r.status keeps its -1.
        if (waited >= 10000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (keepOpen)
        ::close(pipeFds[1]);
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    // Read after the child has ended, so the files are complete. With stdoutPath given, outFile
    // does not exist: r.out is then empty, and removing a missing file does not throw.
    r.out = ReadFile(outFile);
    r.err = ReadFile(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return r;
}

// Compares with a checked-in file; MOFURON_UPDATE_GOLDEN=1 rewrites it instead.
void ExpectGolden(const std::string& actual, const std::string& name) {
    const auto path = std::filesystem::path(MOFURON_GOLDEN_DIR) / name;
    // Presence alone counts, so even an empty value rewrites the file. Nothing is compared in that
    // case and the test passes.
    if (std::getenv("MOFURON_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    // A failed ASSERT returns from this function alone; the calling test goes on to its next file.
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    // Report the first differing line and key, not two walls of JSON.
    std::istringstream got(actual), want(ReadFile(path));
    std::string a, b;
    for (int line = 1; std::getline(want, b); ++line) {
        if (!std::getline(got, a)) {
            ADD_FAILURE() << name << ": output ends before line " << line;
            return;
        }
        if (a == b)
            continue;
        // i ends at the first differing byte, or at the shorter line's end when one line is a
        // prefix of the other.
        size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        // Steps back to the comma before the key that holds the difference, or to 0 for the first
        // key. With {"t":0,"A":12} wanted and 13 got, i is 12 and from is 6, so the report starts
        // at ,"A":. As from is at most i, it lies within both strings and substr cannot throw.
        const size_t from = b.rfind(",\"", i) == std::string::npos ? 0 : b.rfind(",\"", i);
        ADD_FAILURE() << name << " line " << line << " differs at: got " << a.substr(from, 80)
                      << " want " << b.substr(from, 80);
        return;
    }
    // All wanted lines have matched here, so one more line from got is surplus. A missing newline
    // at the very end goes unnoticed, since getline drops it.
    EXPECT_FALSE(std::getline(got, a)) << name << ": more output than expected";
}

} // namespace

TEST(SimParse, RefusesMalformedScriptsAtTheFirstBadLine) {
    struct Case {
        const char* script;
        const char* error;
    };
    // The numeric cases sit just past their limits: 2147483648 is 2^31, and 65536 is one above the
    // 65535 accepted in the next test. A stall of 100 from time 0 makes 99 too early. The last
    // case shows that comment and blank lines count in the line number.
    const Case cases[] = {
        {"0 jump\n", "line 1: unknown command 'jump'"},
        {"0 dump\n5 click Nowhere\n", "line 2: unknown name 'Nowhere'"},
        {"10 dump\n5 dump\n", "line 2: time goes backwards"},
        {"0 stall 100\n99 dump\n", "line 2: time falls inside a stall"},
        {"x dump\n", "line 1: bad time 'x'"},
        {"-1 dump\n", "line 1: bad time '-1'"},
        {"2147483648 dump\n", "line 1: bad time '2147483648'"},
        {"0 key-down 65536\n", "line 1: bad key code '65536'"},
        {"0 key-down 1e3\n", "line 1: bad key code '1e3'"},
        {"0 key-up\n", "line 1: missing argument"},
        {"0 dump now\n", "line 1: extra argument"},
        {"0 click One Two\n", "line 1: extra argument"},
        {"0 stall\n", "line 1: missing argument"},
        {"# c\n\n  \t\n0\n", "line 4: missing command"},
    };
    for (const Case& c : cases) {
        sim::Script s;
        std::string error;
        EXPECT_FALSE(sim::Parse(c.script, s, error)) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
    }
}

TEST(SimParse, AcceptsCommentsBlanksCarriageReturnsAndIgnoresLinesAfterEnd) {
    sim::Script s;
    std::string error;
    // Covers a UTF-8 byte order mark, both kinds of line end, and tabs or repeated spaces between
    // fields. The stall of 0 lets the next line carry the same time, 100.
    const char* text = "\xEF\xBB\xBF# a comment\r\n  \t# indented comment\n\n"
                       "0\tdump\r\n 5  click   区分線 \n100 stall 0\n100 key-down 65535\n"
                       "200 end\nrubbish after the end\n";
    ASSERT_TRUE(sim::Parse(text, s, error)) << error;
    // Copied out for indexing, which also checks that iterating gives as many lines as size()
    // reports.
    const std::vector<sim::Line> lines(s.lines.begin(), s.lines.end());
    ASSERT_EQ(s.lines.size(), 5u);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].op, sim::Op::Click);
    EXPECT_EQ(lines[1].item, ItemId::区分線);
    EXPECT_EQ(lines[2].t, 100);
    EXPECT_EQ(lines[3].arg, 65535);
    // The end line is itself stored as the fifth line; the rubbish after it is neither stored nor
    // refused.
    EXPECT_EQ(lines[4].op, sim::Op::End);
    EXPECT_EQ(lines[4].t, 200);
}

TEST(SimParse, RecordingLines) {
    struct Case {
        const char* script;
        const char* error; // nullptr: accepted
    };
    // As the first case shows, "first line" means the first one with a command: a comment and a
    // blank may precede recording. Lines at an equal time are accepted.
    const Case cases[] = {
        {"# made by hand\n\n0 recording\n5 wake\n5 key-down 32\n6 dump\n7 end\n", nullptr},
        {"0 recording\n0 click 一人用\n9 wake\n", nullptr},
        {"0 dump\n0 recording\n", "line 2: recording not on the first line"},
        {"0 recording\n0 recording\n", "line 2: recording not on the first line"},
        {"5 recording\n", "line 1: recording at a time other than 0"},
        {"0 recording now\n", "line 1: extra argument"},
        {"0 wake\n", "line 1: wake outside a recording"},
        {"0 recording\n10 stall 5\n", "line 2: no stall in a recording"},
        {"0 recording\n10 wake 5\n", "line 2: extra argument"},
        {"0 recording\n10 wake\n9 wake\n", "line 3: time goes backwards"},
        {"0 recording\n10 click Nowhere\n", "line 2: unknown name 'Nowhere'"},
    };
    for (const Case& c : cases) {
        sim::Script s;
        std::string error;
        EXPECT_EQ(sim::Parse(c.script, s, error), c.error == nullptr) << c.script;
        // An accepted script must leave the error empty.
        EXPECT_EQ(error, c.error ? c.error : "") << c.script;
        if (!c.error) {
            EXPECT_TRUE(s.recording);
            // The text form reads back the same.
            sim::Script again;
            ASSERT_TRUE(sim::Parse(sim::ToText(s), again, error)) << error;
            // Compares the two texts, so anything ToText leaves out would not be noticed here.
            EXPECT_EQ(sim::ToText(again), sim::ToText(s));
        }
    }
    // The same serve as a script and as a recording with no wake line: the
    // recording's clock stands still between its lines.
    const std::string serve = "0 click 二人用\n100 key-down 97\n100 key-up 97\n";
    // Cuts everything before the first comma, which is the "t" field, so dumps taken at different
    // times can be compared by state alone.
    auto withoutTime = [](const std::string& dump) { return dump.substr(dump.find(',')); };
    const std::string still = RunScript("0 recording\n" + serve + "100 dump\n2000 dump\n");
    const size_t nl = still.find('\n');
    // Both halves keep their newline, so the two dumps are equal exactly when the state did not
    // change between 100 and 2000.
    EXPECT_EQ(withoutTime(still.substr(0, nl + 1)), withoutTime(still.substr(nl + 1)));
    // The counterpart: as a plain script the same serve must change between the two dumps. Without
    // this, the equality above would also hold if the serve did nothing.
    const std::string moving = RunScript(serve + "100 dump\n2000 dump\n");
    EXPECT_NE(withoutTime(moving.substr(0, moving.find('\n') + 1)),
              withoutTime(moving.substr(moving.find('\n') + 1)));
}

TEST(SimRun, StartStateDumpHoldsTheDesignValues) {
    const std::string dump = RunScript("0 dump\n");
    // The closing comma or quote is part of each fragment, so "Move_1P":8, does not match a value
    // of 80. Fragments with several keys also fix their order, and the last one, with its brace,
    // fixes the end of the object.
    const char* expected[] = {
        R"("t":0,)",
        R"("Move_1P":8,)",
        R"("Move_2P":8,)",
        R"("Reach_1P":56,)",
        R"("Reach_2P":261,)",
        R"("Match_min":2,)",
        R"("Tick_ms":50,)",
        R"("Stage_Pic":0,)",
        R"("Face_1P":1,)",
        R"("Face_2P":4,)",
        R"("Confetti_Pic":5,)",
        R"("Mofuron.Left":4,"Mofuron.Top":358,"Mofuron.Visible":0,"Mofuron.Picture":"design")",
        R"("Windy_1P.Left":104,"Windy_1P.Top":293,"Windy_1P.Visible":0,"Windy_1P.Picture":"WindyList:1")",
        R"("Windy_2P.Picture":"WindyList:4")",
        R"("Bresh_1P.Top":-48,)",
        R"("Bresh_2P.Left":108,"Bresh_2P.Top":390,)",
        R"("紙ふぶき.Left":92,"紙ふぶき.Top":281,"紙ふぶき.Visible":0,"紙ふぶき.Picture":"WindyList:5")",
        R"("説明.Visible":0,"説明.Picture":"none")",
        R"("GOOL(1).Caption":"0","GOOL(1).Visible":0,"GOOL(1).ForeColor":"#800000")",
        R"("GOOL(3).Caption":"GOOL!!","GOOL(3).Visible":0,"GOOL(3).ForeColor":"#804000")",
        R"("ホイッスル(2).Caption":"引き分け",)",
        R"("タイトル(4).Caption":"モフロン!","タイトル(4).Visible":-1,"タイトル(4).ForeColor":"#8080FF")",
        R"("Player名_2P.Caption":"2P",)",
        R"("C_Count(2).Caption":"1","C_Count(2).Visible":0,"C_Count(2).ForeColor":"#0000C0")",
        R"("GOOL(1).Left":66,"GOOL(1).Width":30,)",
        R"("先攻_1P.Visible":0,"先攻_2P.Visible":0,)",
        R"("Timer_P.Enabled":0,"Timer_P.Interval":50,)",
        R"("Timer_F.Enabled":0,"Timer_F.Interval":250,)",
        R"("Two.Checked":-1,"Two.Enabled":-1,)",
        R"("One.Checked":0,"One.Enabled":-1,)",
        R"("モード選択.Checked":0,"モード選択.Enabled":-1,)",
        R"("閉じる.Caption":"ﾓﾌﾛﾝ！の終了",)",
        R"("説明終了.Enabled":0,"説明終了.Visible":0,)",
        R"("StatusBar1.Panel1":"試合時間 - 2分","StatusBar1.Panel2":"ｺｰﾙﾄﾞ - あり",)",
        R"("Form1.Picture":"BackList:1"})",
    };
    for (const char* e : expected)
        EXPECT_NE(dump.find(e), std::string::npos) << e;
    EXPECT_EQ(dump.find("区分線"), std::string::npos);
    EXPECT_EQ(dump.find("\"Idx\""), std::string::npos);
    EXPECT_EQ(dump.back(), '\n');
}

TEST(SimRun, QuitPrintsItsLineAndStopsReading) {
    EXPECT_EQ(RunScript("0 dump\n7 click 閉じる\n8 dump\n").substr(0, 1), "{");
    // The dump at 8 would add a second line if reading went on after the quit.
    const std::string out = RunScript("7 click 閉じる\n8 dump\n");
    EXPECT_EQ(out, "{\"t\":7,\"quit\":-1}\n");
    // During a match the same item returns to the title instead.
    const std::string back = RunScript("0 click 二人用\n7 click 閉じる\n8 end\n9 dump\n");
    // Empty output proves two things: no quit line was printed at 7, and the end at 8 stopped the
    // run before the dump at 9.
    EXPECT_EQ(back, "");
}

TEST(SimRun, RefusedClicksChangeNothing) {
    const std::string before = RunScript("0 dump\n");
    // During a match the settings are disabled; the help page is closed.
    const std::string after = RunScript("0 click 二人用\n1 click One\n2 click 説明終了\n"
                                        "3 click 閉じる\n3 dump\n");
    // The times differ, 3 against 0, so the comparison starts at the first comma. Starting a match
    // and leaving it must restore the state too, or this fails even with both clicks refused.
    EXPECT_EQ(after.substr(after.find(',')), before.substr(before.find(',')));
}

TEST(SimBinary, MalformedScriptExitsWithStatusTwoAndRunsNothing) {
    const auto dir = std::filesystem::temp_directory_path();
    const auto script = dir / "mofuron_bad.script";
    const auto out = dir / "mofuron_bad.out";
    const auto err = dir / "mofuron_bad.err";
    // The two good lines come first on purpose: empty output then shows that the whole script is
    // parsed before any of it runs. The temporary stream closes at the end of the statement, so
    // the file is complete when the simulator opens it.
    std::ofstream(script) << "0 dump\n1 click One\n2 nonsense\n";
    const std::string cmd = std::string(MOFURON_SIM) + " < " + script.string() + " > " +
                            out.string() + " 2> " + err.string();
    const int status = std::system(cmd.c_str());
    // system() returns a wait status, and WEXITSTATUS has meaning only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(ReadFile(out), "");
    EXPECT_EQ(ReadFile(err), "line 3: unknown command 'nonsense'\n");
}

TEST(SimBinary, StopsReadingAtEndAndRunsAtOnce) {
    // The writer never closes its end: only a reader that stops at end finishes.
    const SimResult r = RunSimProcess("0 dump\n0 end\n", /*keepOpen=*/true);
    // A simulator still waiting for more input would be killed at the time limit and give -1.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 7), "{\"t\":0,");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
}

TEST(SimBinary, InputAndOutputErrorsSayOneLineAndExitOne) {
    // A directory opens but cannot be read.
    const SimResult unreadable = RunSimProcess("", false, "/");
    EXPECT_EQ(unreadable.status, 1);
    // Position 0 means the message begins with this text; whatever follows it on the line is left
    // free.
    EXPECT_EQ(unreadable.err.find("mofuron-sim: cannot read standard input"), 0u) << unreadable.err;
    EXPECT_EQ(std::count(unreadable.err.begin(), unreadable.err.end(), '\n'), 1);

    // Writing to /dev/full fails as on a full disk, although opening it succeeds.
    const SimResult full = RunSimProcess("0 dump\n", false, nullptr, "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err.find("mofuron-sim: cannot write standard output"), 0u) << full.err;
    EXPECT_EQ(std::count(full.err.begin(), full.err.end(), '\n'), 1);
}

TEST(SimParse, BadFieldsAreQuotedShortAndEscaped) {
    struct Case {
        // A std::string can hold the zero byte of one case, where a char pointer would end. That
        // case gives its length, 13, which takes in the text after the zero byte and stops before
        // the newline.
        std::string script;
        std::string error;
    };
    const std::string huge(1000000, '7');
    // Quoting stops after 40 characters, while the count given is the field's full size in bytes:
    // 一 takes 3 bytes, so with 40 letters it makes 43, and 39 letters are shown after it. The
    // backslash is escaped as well, so an escape cannot be confused with script text.
    const Case cases[] = {
        {"0 key-down " + huge + "\n",
         "line 1: bad key code '" + std::string(40, '7') + "...' (1000000 bytes)"},
        {std::string("0 click ab\0c\x01\n", 13), "line 1: unknown name 'ab\\x00c\\x01'"},
        {"0 \xFF\xC3(\x7F\\\n", "line 1: unknown command '\\xFF\\xC3(\\x7F\\x5C'"},
        // Whole characters count, and stay whole.
        {"0 click 一" + std::string(40, 'a') + "\n",
         "line 1: unknown name '一" + std::string(39, 'a') + "...' (43 bytes)"},
        {"0 click 二人用x\n", "line 1: unknown name '二人用x'"},
    };
    for (const Case& c : cases) {
        sim::Script s;
        std::string error;
        EXPECT_FALSE(sim::Parse(c.script, s, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(SimParse, HeldLinesTakeAFewBytesEach) {
    sim::Script s;
    sim::Parser parser(s);
    constexpr int kLines = 200000;
    // i / 3 gives each time to three lines in a row, 0 0 0 1 1 1 and so on, so the packing meets
    // both repeated and rising times.
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(parser.Feed(std::to_string(i / 3) + " key-up 1"), sim::Parser::Status::More);
    EXPECT_EQ(s.lines.size(), size_t(kLines));
    EXPECT_LT(s.lines.Bytes(), size_t(kLines) * 8);
    // Nothing is lost in the packing.
    int64_t n = 0;
    // n counts lines as i did above. Its increment sits in the first comparison, which is
    // evaluated for each line; behind an && it could be skipped.
    for (const sim::Line& l : s.lines)
        ASSERT_TRUE(l.t == n++ / 3 && l.op == sim::Op::KeyUp && l.arg == 1);
}

TEST(SimGolden, ScriptsGiveTheirCheckedInDumps) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(MOFURON_GOLDEN_DIR)) {
        if (entry.path().extension() != ".script")
            continue;
        ++count;
        // A script is paired with its dump by stem: a.script is checked against a.expected. Each
        // script runs on its own, so the directory's order does not matter.
        std::string name = entry.path().stem().string() + ".expected";
        ExpectGolden(RunScript(ReadFile(entry.path())), name);
    }
    // Keeps a wrong or empty directory from passing with nothing compared.
    EXPECT_GT(count, 0);
}

// A ball put in flight by hand through the library: walls, clock and game set.
TEST(SimGolden, BallPutInFlightByHand) {
    Form1 f;
    Frame frame = test::CheckedFrame(f);
    frame.Start();
    frame.SetInvariantChecks(false); // a ball in flight over the title screen
    std::string dumps;
    // The fields are set directly, without menu clicks or a serve, and all within one handler at
    // time 0, before the first RunDue.
    frame.Handle(0, [](Form1& g) {
        g.Match_min = 1;
        g.残り時間_秒.Caption = "58";
        g.Mofuron.Visible = True;
        g.Mofuron.Move(200, 150);
        g.Dir_X = 1;
        g.Dir_Y = -1;
        g.Speed_X = 10;
        g.Speed_Y = 2;
        g.Timer_P.SetEnabled(true);
    });
    // The same form runs on through the list, so the times must rise and each dump builds on the
    // one before. The first four are 50 ms apart, the Timer_P interval the start state shows.
    for (int64_t t : {0, 50, 100, 150, 400, 1000, 1950, 2000, 2001, 2250, 2300}) {
        frame.RunDue(t, Frame::Until::Before, Frame::Ticks::OnTime);
        dumps += sim::Dump(f, t) + "\n";
    }
    ExpectGolden(dumps, "ball_by_hand.expected");
}
