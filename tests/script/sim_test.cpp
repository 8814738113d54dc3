// The simulator's script language, its refusals, its dumps and golden traces.
#include "frame/frame.h"
#include "script/generate.h"
#include "script/reader.h"
#include "script/script.h"

#include "support/started.h"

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

// Parses and runs in the test's own process. A bad script is reported with EXPECT, since ASSERT
// cannot be used in a function that returns a value, so the run still follows with whatever was
// parsed.
std::string RunScript(const std::string& text) {
    script::Script s;
    std::string error;
    EXPECT_TRUE(script::Parse(text, s, error)) << error;
    std::ostringstream out;
    script::Run(s, out);
    return out.str();
}

// A file that cannot be opened reads as an empty string, so callers that must tell the two apart
// check that it exists first.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The simulator as a process, with args on its command line. Its input comes
// from `input` through a pipe (left open after it with keepOpen) or from the
// file stdinPath; its output goes to stdoutPath when given. Killed after ten
// seconds.
struct SimResult {
    int status = -1; // the exit status, or -1 when killed
    std::string out, err;
};

// Output goes to files and not to pipes, so a child that writes a lot never waits for the test to
// read. The file names hold only the test's process id, so runs within one process must follow one
// another.
SimResult RunSimProcess(const std::string& input, bool keepOpen = false,
                        const char* stdinPath = nullptr, const char* stdoutPath = nullptr,
                        std::vector<const char*> args = {}) {
    // execv wants the program itself as the first argument and a null pointer after the last one.
    args.insert(args.begin(), MOFURON_SIM);
    args.push_back(nullptr);
    const auto dir = std::filesystem::temp_directory_path();
    const std::string tag = std::to_string(::getpid());
    const auto outFile = dir / ("mofuron_sim_out." + tag);
    const auto errFile = dir / ("mofuron_sim_err." + tag);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // In the child. The pipe's write end is closed before execv, as a child holding it open
        // would never see the end of its own input.
        const int in = stdinPath ? ::open(stdinPath, O_RDONLY) : pipeFds[0];
        const int out =
            ::open(stdoutPath ? stdoutPath : outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::close(pipeFds[1]);
        ::execv(MOFURON_SIM, const_cast<char* const*>(args.data()));
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    ::signal(SIGPIPE, SIG_IGN);
    // The parent has given up its read end and ignores SIGPIPE, so a child that exits early makes
    // the write fail here and does not kill the test. The signal stays ignored for the rest of the
    // process.
    if (!input.empty()) {
        EXPECT_EQ(::write(pipeFds[1], input.data(), input.size()), ssize_t(input.size()));
    }
    // Closing the write end is what gives the child its end of input. With keepOpen it would wait
    // for more, so only a child that stops by itself ends before the kill.
    if (!keepOpen)
        ::close(pipeFds[1]);
    SimResult r;
    int status = 0;
    // Polls every 10 ms. The count adds up the sleeps alone, so ten seconds means 1000 polls and a
    // little more on the clock.
    for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
        if (waited >= 10000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (keepOpen)
        ::close(pipeFds[1]);
    // A child ended by a signal has no exit status and leaves -1 in place, which no test expects.
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    // Read only after the child has been waited for, so the files are complete. With stdoutPath
    // the child never creates outFile, and out stays empty.
    r.out = ReadFile(outFile);
    r.err = ReadFile(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return r;
}

// Compares with a checked-in file; MOFURON_UPDATE_GOLDEN=1 rewrites it instead.
void ExpectGolden(const std::string& actual, const std::string& name) {
    const auto path = std::filesystem::path(MOFURON_GOLDEN_DIR) / name;
    // Only the variable's presence counts: set to 0 or to nothing it still rewrites the file, and
    // nothing is compared.
    if (std::getenv("MOFURON_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    // Without this a missing file would read as empty and be reported as too much output.
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    // Report the first differing line and key, not two walls of JSON.
    std::istringstream got(actual), want(ReadFile(path));
    std::string a, b;
    // The wanted lines lead the loop, so output that ends early is caught inside it and extra
    // output after it.
    for (int line = 1; std::getline(want, b); ++line) {
        if (!std::getline(got, a)) {
            ADD_FAILURE() << name << ": output ends before line " << line;
            return;
        }
        if (a == b)
            continue;
        size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        // Steps back from the first differing byte to the comma before its key, or to the start of
        // the line. For {"t":5,"x":1} against {"t":5,"x":2} the difference is at 11 and from is 6,
        // so both excerpts begin with ,"x": and show the values. Both lines agree up to i, so from
        // is a valid position in either.
        const size_t from = b.rfind(",\"", i) == std::string::npos ? 0 : b.rfind(",\"", i);
        ADD_FAILURE() << name << " line " << line << " differs at: got " << a.substr(from, 80)
                      << " want " << b.substr(from, 80);
        return;
    }
    EXPECT_FALSE(std::getline(got, a)) << name << ": more output than expected";
}

} // namespace

TEST(SimParse, RefusesMalformedScriptsAtTheFirstBadLine) {
    struct Case {
        const char* script;
        const char* error;
    };
    // Several rows sit right on a limit: 65536 is one above the largest key code, and 2147483648
    // is two to the 31st. A stall of 100 at time 0 lasts until 100, so 99 gets its own message
    // although it is later than the line before. The last row shows that comments and blank lines
    // count in line numbers.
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
        script::Script s;
        std::string error;
        EXPECT_FALSE(script::Parse(c.script, s, error)) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
    }
}

TEST(SimParse, AcceptsCommentsBlanksCarriageReturnsAndIgnoresLinesAfterEnd) {
    script::Script s;
    std::string error;
    // Puts the tolerated forms in one text: a byte-order mark, carriage returns, tabs, repeated
    // and trailing spaces. The last line would be refused if it were parsed, so success shows that
    // parsing stops at end.
    const char* text = "\xEF\xBB\xBF# a comment\r\n  \t# indented comment\n\n"
                       "0\tdump\r\n 5  click   区分線 \n100 stall 0\n100 key-down 65535\n"
                       "200 end\nrubbish after the end\n";
    ASSERT_TRUE(script::Parse(text, s, error)) << error;
    // Copied out through the iterators so that lines can be indexed. The two size checks make sure
    // that the count the container gives and the lines it yields agree.
    const std::vector<script::Line> lines(s.lines.begin(), s.lines.end());
    ASSERT_EQ(s.lines.size(), 5u);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].op, script::Op::Click);
    EXPECT_EQ(lines[1].item, ItemId::区分線);
    EXPECT_EQ(lines[2].t, 100);
    EXPECT_EQ(lines[3].arg, 65535);
    EXPECT_EQ(lines[4].op, script::Op::End);
    EXPECT_EQ(lines[4].t, 200);
}

TEST(SimParse, RecordingLines) {
    struct Case {
        const char* script;
        const char* error; // nullptr: accepted
    };
    // The first row has a comment and a blank line ahead of the recording line, so "first line"
    // means the first one with a command. A recording allows wake and forbids stall, and a plain
    // script does the reverse.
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
        script::Script s;
        std::string error;
        EXPECT_EQ(script::Parse(c.script, s, error), c.error == nullptr) << c.script;
        EXPECT_EQ(error, c.error ? c.error : "") << c.script;
        if (!c.error) {
            EXPECT_TRUE(s.recording);
            // The text form reads back the same.
            script::Script again;
            // The first parse may have dropped comments and spacing, so the original text is no
            // measure. The text written from the lines must parse, and must come out the same when
            // written again.
            ASSERT_TRUE(script::Parse(script::ToText(s), again, error)) << error;
            EXPECT_EQ(script::ToText(again), script::ToText(s));
        }
    }
    // The same serve as a script and as a recording with no wake line: the
    // recording's clock stands still between its lines.
    const std::string serve = "0 click 二人用\n100 key-down 97\n100 key-up 97\n";
    // The time is the first field of a dump and differs between the two, so the comparison starts
    // at the first comma.
    auto withoutTime = [](const std::string& dump) { return dump.substr(dump.find(',')); };
    const std::string still = RunScript("0 recording\n" + serve + "100 dump\n2000 dump\n");
    const size_t nl = still.find('\n');
    EXPECT_EQ(withoutTime(still.substr(0, nl + 1)), withoutTime(still.substr(nl + 1)));
    // The counterpart without the recording line: the timers run on between the dumps, so 1900 ms
    // later the state has changed. This shows that the equality above is not due to a serve in
    // which nothing happens.
    const std::string moving = RunScript(serve + "100 dump\n2000 dump\n");
    EXPECT_NE(withoutTime(moving.substr(0, moving.find('\n') + 1)),
              withoutTime(moving.substr(moving.find('\n') + 1)));
}

TEST(SimRun, StartStateDumpHoldsTheDesignValues) {
    const std::string dump = RunScript("0 dump\n");
    // Each piece is searched for by itself, so their order is not checked. The comma or brace that
    // closes a piece belongs to the match: without it "Move_1P":8 would also be found in a value
    // of 80. True is written as -1 and false as 0.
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
    // The dump at 8 must leave no trace, so the output is compared whole: one quit line and
    // nothing after it.
    const std::string out = RunScript("7 click 閉じる\n8 dump\n");
    EXPECT_EQ(out, "{\"t\":7,\"quit\":-1}\n");
    // During a match the same item returns to the title instead.
    const std::string back = RunScript("0 click 二人用\n7 click 閉じる\n8 end\n9 dump\n");
    // No quit line appears, because the click at 7 only left the match. The dump at 9 prints
    // nothing either, as the run has ended at 8.
    EXPECT_EQ(back, "");
}

TEST(SimRun, RefusedClicksChangeNothing) {
    const std::string before = RunScript("0 dump\n");
    // During a match the settings are disabled; the help page is closed.
    const std::string after = RunScript("0 click 二人用\n1 click One\n2 click 説明終了\n"
                                        "3 click 閉じる\n3 dump\n");
    // Leaving the match brings back the start state, so any difference would come from the refused
    // clicks. The dumps are taken at 0 and 3, hence the cut at the first comma.
    EXPECT_EQ(after.substr(after.find(',')), before.substr(before.find(',')));
}

TEST(SimBinary, MalformedScriptExitsWithStatusTwoAndRunsNothing) {
    const auto dir = std::filesystem::temp_directory_path();
    const auto script = dir / "mofuron_bad.script";
    const auto out = dir / "mofuron_bad.out";
    const auto err = dir / "mofuron_bad.err";
    // The temporary stream is closed at the end of the statement, so the script is complete on
    // disk before the shell opens it.
    std::ofstream(script) << "0 dump\n1 click One\n2 nonsense\n";
    const std::string cmd = std::string(MOFURON_SIM) + " < " + script.string() + " > " +
                            out.string() + " 2> " + err.string();
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    // The first two lines are good, and still the dump at 0 is not printed: the script is parsed
    // to its end before the first line runs.
    EXPECT_EQ(ReadFile(out), "");
    EXPECT_EQ(ReadFile(err), "line 3: unknown command 'nonsense'\n");
}

TEST(SimBinary, StopsReadingAtEndAndRunsAtOnce) {
    // The writer never closes its end: only a reader that stops at end finishes.
    const SimResult r = RunSimProcess("0 dump\n0 end\n", /*keepOpen=*/true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 7), "{\"t\":0,");
    // One dump gives one line, and end prints nothing.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
}

TEST(SimBinary, InputAndOutputErrorsSayOneLineAndExitOne) {
    // A directory opens but cannot be read.
    const SimResult unreadable = RunSimProcess("", false, "/");
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.err.find("mofuron-sim: cannot read standard input"), 0u) << unreadable.err;
    EXPECT_EQ(std::count(unreadable.err.begin(), unreadable.err.end(), '\n'), 1);

    // Every write to /dev/full fails as on a full disk. One dump may fit in the output buffer, so
    // the program has to notice the failure of the final flush as well.
    const SimResult full = RunSimProcess("0 dump\n", false, nullptr, "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err.find("mofuron-sim: cannot write standard output"), 0u) << full.err;
    EXPECT_EQ(std::count(full.err.begin(), full.err.end(), '\n'), 1);
}

TEST(SimBinary, CommandLineAnswersHelpAndVersionAndRefusesTheRest) {
    struct Case {
        std::vector<const char*> args;
        int status;
        const char* out; // the start of standard output
        const char* err; // the start of standard error
    };
    // An option that is accepted may come before the one that answers, as in --check-invariants
    // -v. A refusal quotes the argument with its odd bytes escaped, which keeps the message on one
    // line.
    const Case cases[] = {
        {{"--help"}, 0, "Usage: mofuron-sim [options] < script\n", ""},
        {{"-h"}, 0, "Usage: mofuron-sim", ""},
        {{"--version"}, 0, "mofuron-sim " MOFURON_VERSION "\n", ""},
        {{"--check-invariants", "-v"}, 0, "mofuron-sim " MOFURON_VERSION "\n", ""},
        {{"--bogus"}, 1, "", "mofuron-sim: unknown option '--bogus'"},
        {{"--check-invariants", "script"}, 1, "", "mofuron-sim: unexpected argument 'script'"},
        {{"in\xFF\x01.script"}, 1, "", "mofuron-sim: unexpected argument 'in\\xFF\\x01.script'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        // Nothing is read: standard input stays open and the answer comes anyway.
        const SimResult r = RunSimProcess("", /*keepOpen=*/true, nullptr, nullptr, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out.find(c.out), 0u) << r.out;
        // An empty expected text is found at the start of anything, so the refusals get their own
        // check below that standard output stayed empty.
        EXPECT_EQ(r.err.find(c.err), 0u) << r.err;
        if (c.status != 0) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
            EXPECT_EQ(r.out, "");
        }
    }
    // The help text is output like a dump, so failing to write it is an error too and not status
    // 0.
    const SimResult full = RunSimProcess("", false, nullptr, "/dev/full", {"--help"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err.find("mofuron-sim: cannot write standard output"), 0u) << full.err;
}

// A recording cut short by a kill or a full disk, and lines too long to hold,
// through the program's own reading of standard input.
TEST(SimBinary, CutRecordingsRunAndOverlongLinesAreCapped) {
    const std::string cap = std::to_string(script::LineReader::kMaxLine);
    const std::string hugeComment = "# state {" + std::string(300000, 'x') + "}";
    struct Case {
        std::string input;
        int status;
        size_t dumps;
        std::string err; // the whole of standard error
    };
    // Status 2 goes with no dumps even where the first line is good, since nothing runs before the
    // whole input is accepted. An overlong comment that ends in a newline is skipped without a
    // word, but one cut off at the end of a recording brings the same warning as any other
    // unfinished line.
    const Case cases[] = {
        // The time field itself cut: it would go backwards if it were read.
        {"0 recording\n50 wake\n60 dump\n7", 0, 1,
         "mofuron-sim: line 4: the last line is unfinished and left out (the recording was cut "
         "short)\n"},
        {"0 recording\n50 wake\n60 dump\n" + hugeComment.substr(0, 90000), 0, 1,
         "mofuron-sim: line 4: the last line is unfinished and left out (the recording was cut "
         "short)\n"},
        {"0 recording\n50 wake\n" + hugeComment + "\n60 dump\n61 dump\n", 0, 2, ""},
        {"0 dump\n  " + hugeComment + "\n60 dump\n", 0, 2, ""},
        {"0 dump\n60 " + std::string(cap.size() + 70000, '1') + " dump\n", 2, 0,
         "line 2: line longer than " + cap + " bytes\n"},
        // A plain script is not a recording: its last line counts, whole or not.
        {"0 dump\n60 dump", 0, 2, ""},
        {"0 dump\n60 du", 2, 0, "line 2: unknown command 'du'\n"},
    };
    for (const Case& c : cases) {
        // Some inputs are hundreds of thousands of bytes long, so the trace shows only their
        // start.
        SCOPED_TRACE(c.input.substr(0, 60));
        const SimResult r = RunSimProcess(c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), std::ptrdiff_t(c.dumps));
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(SimParse, RecordingCutShortLeavesOutItsLastLineWithAWarning) {
    const std::string cut =
        "the last line is unfinished and left out (the recording was cut short)";
    struct Case {
        const char* script;
        const char* error; // nullptr: accepted
        size_t lines;
        std::string warning;
    };
    // The recording line is not counted in lines. An unfinished 9 key-down 3 could be the start of
    // a longer key code, which is why it is dropped although it parses. Blanks alone at the end
    // lose nothing and bring no warning. Only the last line is forgiven: a whole bad line before
    // it still refuses the recording.
    const Case cases[] = {
        {"0 recording\n5 wake\n9 wa", nullptr, 1, "line 3: " + cut},
        {"0 recording\n5 wake\n4", nullptr, 1, "line 3: " + cut},
        // Cut where it would still read as a line: it is left out all the same.
        {"0 recording\n5 wake\n9 key-down 3", nullptr, 1, "line 3: " + cut},
        {"# made by the game\n0 recording\n5 key-down 32\n# state {\"t\":5,\"Ke", nullptr, 1,
         "line 4: " + cut},
        {"0 recording\n5 wake\n", nullptr, 1, ""},
        {"0 recording\n5 wake\n \t", nullptr, 1, ""},
        {"0 recording\n5 wake\n6 end\n7 wa", nullptr, 2, ""}, // nothing read after end
        {"0 recording\n5 stall 1\n9 wa", "line 2: no stall in a recording", 0, ""},
        // A plain script's last line counts, whole or not.
        {"0 dump\n9 dump", nullptr, 2, ""},
        {"0 dump\n9 wa", "line 2: unknown command 'wa'", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        script::Script s;
        // Starts with a text that no case expects, so an empty warning shows that Parse cleared
        // it.
        std::string error, warning = "unset";
        EXPECT_EQ(script::Parse(c.script, s, error, &warning), c.error == nullptr);
        EXPECT_EQ(error, c.error ? c.error : "");
        if (!c.error) {
            EXPECT_EQ(s.lines.size(), c.lines);
            EXPECT_EQ(warning, c.warning);
        }
    }
}

TEST(SimParse, OverlongCommentsArePassedOverAndOtherLinesRefused) {
    const std::string head(100, 'x');
    struct Case {
        std::string head;
        bool recording;
        script::Parser::Ending ending;
        script::Parser::Status status;
        const char* message; // error or warning
    };
    using E = script::Parser::Ending;
    using S = script::Parser::Status;
    // The parser gets only the start of the line and gives that start's length as the limit: "5
    // key-down " has 11 bytes, and with head's 100 the message says 111. A start of nothing but
    // blanks does not show whether a comment follows, so it is refused. The last two rows differ
    // only in the recording line, which turns the refusal of a cut line into a warning.
    const Case cases[] = {
        {"# state {" + head, true, E::Newline, S::More, ""},
        {" \t#" + head, false, E::Newline, S::More, ""},
        {"5 key-down " + head, false, E::Newline, S::Malformed,
         "line 2: line longer than 111 bytes"},
        {std::string(100, ' '), false, E::Newline, S::Malformed,
         "line 2: line longer than 100 bytes"},
        {"5 key-down " + head, false, E::Cut, S::Malformed, "line 2: line longer than 111 bytes"},
        {"5 key-down " + head, true, E::Cut, S::More,
         "line 2: the last line is unfinished and left out (the recording was cut short)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head.substr(0, 12));
        script::Script s;
        script::Parser parser(s);
        ASSERT_EQ(parser.Feed(c.recording ? "0 recording" : "# a script"), S::More);
        EXPECT_EQ(parser.FeedOverlong(c.head, c.ending), c.status);
        EXPECT_EQ(c.status == S::Malformed ? parser.Error() : parser.Warning(), c.message);
        EXPECT_EQ(parser.LineNumber(), 2u);
        if (c.status == S::More) {
            // An overlong line that was passed over must leave the parser ready for more. The dump
            // becomes the only line held, as neither the recording line nor a comment is kept.
            EXPECT_EQ(parser.Feed("7 dump"), S::More);
            EXPECT_EQ(s.lines.size(), 1u);
        }
    }
    // A byte-order mark before a first line too long to hold.
    script::Script s;
    script::Parser parser(s);
    // The mark has to be skipped before the line is seen to be a comment. Taken as part of the
    // text it would hide the # and the line would be refused.
    EXPECT_EQ(parser.FeedOverlong("\xEF\xBB\xBF# " + head), script::Parser::Status::More);
}

namespace {

struct ReadLine {
    script::LineReader::Status status;
    std::string text;
    bool unterminated;
    // Where the line starts, in bytes from the start of the file, also when reading began further
    // on.
    uint64_t offset;
};

// Every line a reader gives for the bytes of a file, its end included.
std::vector<ReadLine> ReadLines(const std::string& bytes, size_t cap, uint64_t from = 0) {
    const auto path =
        std::filesystem::temp_directory_path() / ("mofuron_reader." + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary) << bytes;
    const int fd = ::open(path.c_str(), O_RDONLY);
    // The name can go as soon as the file is open: the data lives on until the descriptor is
    // closed, and no early exit leaves a file behind.
    std::filesystem::remove(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::lseek(fd, off_t(from), SEEK_SET), off_t(from));
    // The reader is told its starting offset, which must match the lseek above for the offsets it
    // reports to be those of the file.
    script::LineReader reader(fd, cap, from);
    std::vector<ReadLine> out;
    for (;;) {
        std::string_view line;
        const auto status = reader.Next(line);
        out.push_back({status, std::string(line), reader.Unterminated(), reader.Offset()});
        if (status != script::LineReader::Status::Line &&
            status != script::LineReader::Status::Overlong)
            break;
        // A file of n bytes has at most n lines, and the end makes n + 1 entries. More than that
        // means a reader that no longer moves forward, and the loop would never finish.
        if (out.size() > bytes.size() + 1) {
            ADD_FAILURE() << "more lines than bytes";
            break;
        }
    }
    ::close(fd);
    return out;
}

} // namespace

TEST(SimReader, LinesTheirOffsetsACutLastLineAndOverlongLines) {
    using S = script::LineReader::Status;
    constexpr size_t kCap = script::LineReader::kMaxLine;
    const std::string atCap(kCap, 'a');
    const std::string over = "#" + std::string(kCap, 'c');
    const std::string huge = "#" + std::string(5 * kCap, 'h');
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<ReadLine> lines; // End's offset is not checked
    };
    // An offset counts the bytes before the line, newlines and carriage returns included: "0
    // dump\r\n" is 8 bytes, so the next line is at 8. An overlong line hands out its first kCap
    // bytes but moves the offset by its full length: over has kCap + 1 bytes and a newline, so z
    // starts at kCap + 2.
    const Case cases[] = {
        {"empty", "", {{S::End, "", false, 0}}},
        {"whole lines and a blank one",
         "0 dump\n\n1 end\n",
         {{S::Line, "0 dump", false, 0},
          {S::Line, "", false, 7},
          {S::Line, "1 end", false, 8},
          {S::End, "", false, 0}}},
        {"a cut last line, carriage returns kept",
         "0 dump\r\n1 du",
         {{S::Line, "0 dump\r", false, 0}, {S::Line, "1 du", true, 8}, {S::End, "", false, 0}}},
        {"a line of exactly the cap",
         atCap + "\nz\n",
         {{S::Line, atCap, false, 0}, {S::Line, "z", false, kCap + 1}, {S::End, "", false, 0}}},
        {"one byte over the cap, then a line",
         over + "\nz\n",
         {{S::Overlong, over.substr(0, kCap), false, 0},
          {S::Line, "z", false, kCap + 2},
          {S::End, "", false, 0}}},
        {"several blocks over, then a line",
         "0 dump\n" + huge + "\n1 end\n",
         {{S::Line, "0 dump", false, 0},
          {S::Overlong, huge.substr(0, kCap), false, 7},
          {S::Line, "1 end", false, 7 + huge.size() + 1},
          {S::End, "", false, 0}}},
        {"cut over the cap",
         "0 dump\n" + huge,
         {{S::Line, "0 dump", false, 0},
          {S::Overlong, huge.substr(0, kCap), true, 7},
          {S::End, "", false, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ReadLine> got = ReadLines(c.bytes, kCap);
        // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
        ASSERT_EQ(got.size(), c.lines.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].status, c.lines[i].status);
            EXPECT_EQ(got[i].text.size(), c.lines[i].text.size());
            // Compared inside EXPECT_TRUE, a failure does not print two texts of up to kCap bytes.
            // The sizes above give the first hint.
            EXPECT_TRUE(got[i].text == c.lines[i].text);
            EXPECT_EQ(got[i].unterminated, c.lines[i].unterminated);
            if (got[i].status != S::End) {
                EXPECT_EQ(got[i].offset, c.lines[i].offset);
            }
        }
    }

    // A read that fails is reported, with its errno.
    const int dir = ::open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    script::LineReader reader(dir);
    std::string_view line;
    EXPECT_EQ(reader.Next(line), S::Error);
    EXPECT_EQ(reader.Error(), EISDIR);
    // The error must come again on the next call and not turn into an end, which would look like a
    // file read to its last line.
    EXPECT_EQ(reader.Next(line), S::Error);
    ::close(dir);
}

// Lines of every length across the reader's blocks, read as a plain split of
// the text reads them; a second reader started at a line's offset reads on
// from that line.
TEST(SimReader, ManyBlocksReadAsASplitAndResumeAtAnOffset) {
    constexpr size_t kCap = 1000;
    std::string text;
    std::vector<std::string> want;
    uint32_t x = 1;
    for (int i = 0; i < 3000; ++i) {
        x = x * 1103515245u + 12345u; // varied lengths, the same every run
        // Lengths run from 0 to 1099, and the 99 of them above 1000 are overlong. That is about
        // 270 of the 3000 lines, well over the 100 asked for below. The upper bits are used
        // because the low bits of such a generator repeat after a short period.
        const size_t length = (x >> 16) % 1100;
        std::string line(length, char('a' + i % 26));
        text += line + '\n';
        want.push_back(line);
    }
    const std::vector<ReadLine> got = ReadLines(text, kCap);
    ASSERT_EQ(got.size(), want.size() + 1);
    uint64_t offset = 0;
    size_t overlong = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        const bool over = want[i].size() > kCap;
        overlong += over;
        ASSERT_EQ(got[i].status,
                  over ? script::LineReader::Status::Overlong : script::LineReader::Status::Line)
            << i;
        ASSERT_EQ(got[i].text, want[i].substr(0, kCap)) << i;
        ASSERT_EQ(got[i].offset, offset) << i;
        // The full length counts, also for an overlong line of which only kCap bytes were handed
        // out, and one more for the newline.
        offset += want[i].size() + 1;
    }
    EXPECT_GT(overlong, 100u);
    EXPECT_EQ(got.back().status, script::LineReader::Status::End);

    const size_t from = want.size() / 2;
    const std::vector<ReadLine> again = ReadLines(text, kCap, got[from].offset);
    ASSERT_EQ(again.size(), want.size() - from + 1);
    EXPECT_EQ(again[0].text, got[from].text);
    EXPECT_EQ(again[0].offset, got[from].offset);
    // The last entry is the end, so the last line is the one before it. Its offset must be the
    // same as in the full reading, which shows that offsets count from the start of the file.
    EXPECT_EQ(again[again.size() - 2].offset, got[want.size() - 1].offset);
}

TEST(SimParse, BadFieldsAreQuotedShortAndEscaped) {
    struct Case {
        std::string script;
        std::string error;
    };
    const std::string huge(1000000, '7');
    // A field is quoted up to 40 characters, then come dots and its full size in bytes. The 一 row
    // has 41 characters in 3 + 40 = 43 bytes, so one a is left out. The length 13 takes in the
    // zero byte and stops before the newline, which a plain script's last line does not need.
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
        script::Script s;
        std::string error;
        EXPECT_FALSE(script::Parse(c.script, s, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(SimParse, HeldLinesTakeAFewBytesEach) {
    script::Script s;
    script::Parser parser(s);
    constexpr int kLines = 200000;
    // Three lines share each time, so the step from one line to the next is 0 or 1.
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(parser.Feed(std::to_string(i / 3) + " key-up 1"), script::Parser::Status::More);
    EXPECT_EQ(s.lines.size(), size_t(kLines));
    EXPECT_LT(s.lines.Bytes(), size_t(kLines) * 8);
    // Nothing is lost in the packing.
    int64_t n = 0;
    for (const script::Line& l : s.lines)
        ASSERT_TRUE(l.t == n++ / 3 && l.op == script::Op::KeyUp && l.arg == 1);
}

TEST(SimGolden, ScriptsGiveTheirCheckedInDumps) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(MOFURON_GOLDEN_DIR)) {
        // The expected files lie in the same folder and are passed over here, among them that of
        // the ball put in flight by hand, which has no script.
        if (entry.path().extension() != ".script")
            continue;
        ++count;
        std::string name = entry.path().stem().string() + ".expected";
        ExpectGolden(RunScript(ReadFile(entry.path())), name);
    }
    // A wrong or empty folder would otherwise pass without a single comparison.
    EXPECT_GT(count, 0);
}

// A ball put in flight by hand through the library: walls, clock and game set.
TEST(SimGolden, BallPutInFlightByHand) {
    Form1 f;
    Frame frame = test::CheckedFrame(f);
    frame.Start();
    frame.SetInvariantChecks(false); // a ball in flight over the title screen
    std::string dumps;
    // The changes are made inside one event at time 0, so the frame sees them together and Timer_P
    // counts its interval from 0.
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
    // The times must rise, as each call carries on from the state the one before left. Timer_P has
    // an interval of 50, so its first ticks fall due at 50, 100 and 150, and 1950, 2000 and 2001
    // lie closely around the tick at 2000.
    for (int64_t t : {0, 50, 100, 150, 400, 1000, 1950, 2000, 2001, 2250, 2300}) {
        frame.RunDue(t, Frame::Until::Before, Frame::Ticks::OnTime);
        // Dump gives no newline of its own, and ExpectGolden compares line by line.
        dumps += script::Dump(f, t) + "\n";
    }
    ExpectGolden(dumps, "ball_by_hand.expected");
}
