// The game's command line and its start: what is answered before any window,
// usage errors, a display that cannot be opened, Qt's own options, and an output
// whose reader went away. The game runs as a program, its arguments as raw bytes.
#include "app/app.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// The block of "NAME=value" strings this test was started with; Environment() filters it for the
// game.
extern char** environ;

using mofuron::ui::CommandLine;
using mofuron::ui::ReadCommandLine;

namespace {

using Action = CommandLine::Action;

// Parses args as if they followed the program name. The result's forQt points into the static
// kept, which the next call replaces, so a result has to be checked before Read is called again.
CommandLine Read(std::vector<std::string> args, bool gameOptions = true) {
    args.insert(args.begin(), "mofuron");
    static std::vector<std::string> kept; // forQt points into the arguments
    kept = std::move(args);
    std::vector<char*> argv;
    for (std::string& a : kept)
        argv.push_back(a.data());
    // The array ends with a null pointer as main's argv does, but the count passed on is
    // kept.size(), which leaves it out.
    argv.push_back(nullptr);
    return ReadCommandLine(static_cast<int>(kept.size()), argv.data(), gameOptions);
}

// Copies Qt's arguments without the program name in front and the null pointer at the end. For
// {"mofuron", "-reverse", nullptr} only index 1 satisfies i + 1 < 3. Writing the bound as i + 1
// also keeps an empty forQt from wrapping around below zero.
std::vector<std::string> ForQt(const CommandLine& line) {
    std::vector<std::string> out;
    for (size_t i = 1; i + 1 < line.forQt.size(); ++i)
        out.emplace_back(line.forQt[i]);
    return out;
}

} // namespace

TEST(CommandLine, ReadsTheGameOptionsAsBytesAndPassesQtItsOwn) {
    struct Case {
        std::vector<std::string> args;
        Action action;
        std::string record, replay;
        bool states;
        std::vector<std::string> forQt;
        std::string platform, display;
    };
    // Qt's options are expected back in their order and spelling, one dash or two, while the
    // game's own are taken out. When the platform is named twice, the last one counts: offscreen
    // and then xcb gives "xcb", though both still go to Qt. With --help or --version the other
    // options are still read, and --help wins over --version in the row that has both.
    const Case cases[] = {
        {{}, Action::Run, "", "", false, {}, "", ""},
        {{"--record", "bad\xFF\x01.rec", "--record-states"},
         Action::Run,
         "bad\xFF\x01.rec",
         "",
         true,
         {},
         "",
         ""},
        {{"--record=a b.rec"}, Action::Run, "a b.rec", "", false, {}, "", ""},
        // A file name is the next argument, whatever it looks like.
        {{"--replay", "-platform"}, Action::Run, "", "-platform", false, {}, "", ""},
        {{"-platform", "offscreen", "--replay", "r.rec", "--platform", "xcb", "-display", ":5",
          "-style", "fusion", "--style=fusion", "-stylesheet=a.qss", "-reverse"},
         Action::Run,
         "",
         "r.rec",
         false,
         {"-platform", "offscreen", "--platform", "xcb", "-display", ":5", "-style", "fusion",
          "--style=fusion", "-stylesheet=a.qss", "-reverse"},
         "xcb",
         ":5"},
        {{"--help"}, Action::Help, "", "", false, {}, "", ""},
        {{"-h", "--record", "x"}, Action::Help, "x", "", false, {}, "", ""},
        {{"--version"}, Action::Version, "", "", false, {}, "", ""},
        {{"-v", "-platform", "offscreen"},
         Action::Version,
         "",
         "",
         false,
         {"-platform", "offscreen"},
         "offscreen",
         ""},
        {{"--version", "--help"}, Action::Help, "", "", false, {}, "", ""},
    };
    for (const Case& c : cases) {
        const CommandLine line = Read(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        // The parser's message is printed on a mismatch, since an unexpected UsageError says
        // little without it.
        EXPECT_EQ(line.action, c.action) << line.error;
        EXPECT_EQ(line.error, "");
        EXPECT_EQ(line.options.record, c.record);
        EXPECT_EQ(line.options.replay, c.replay);
        EXPECT_EQ(line.options.recordStates, c.states);
        EXPECT_EQ(ForQt(line), c.forQt);
        EXPECT_EQ(line.platform, c.platform);
        EXPECT_EQ(line.display, c.display);
        // Stops the test here if the list is empty, because front() and back() below need an
        // element.
        ASSERT_FALSE(line.forQt.empty());
        EXPECT_STREQ(line.forQt.front(), "mofuron");
        EXPECT_EQ(line.forQt.back(), nullptr);
    }
}

TEST(CommandLine, RefusesWhatItCannotTake) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Each row expects the exact message. Ports are tried just past the end of the range (65536)
    // and with a letter in front (x1). In the row with raw bytes, \x01 and the stray \xFF come
    // back written as escapes, while the three bytes that form a valid UTF-8 character come back
    // as that character. The rows with --join-dialog show that it counts as --join against --host,
    // yet cannot be combined with --join itself.
    const Case cases[] = {
        {{"--record", "a", "--replay", "b"}, "--record and --replay cannot go together"},
        {{"--replay=b", "--record=a"}, "--record and --replay cannot go together"},
        {{"--record-states"}, "--record-states goes only with --record"},
        {{"--record-states", "--replay", "b"}, "--record-states goes only with --record"},
        {{"--record", "a", "--record", "b"}, "--record is given twice"},
        {{"--record"}, "--record needs a file name"},
        {{"--replay="}, "--replay needs a file name"},
        {{"--record-states=yes", "--record", "a"}, "--record-states takes no value"},
        {{"--help=all"}, "--help takes no value"},
        {{"game.rec"}, "unexpected argument 'game.rec'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--", "--help"}, "unexpected argument '--help'"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-record", "a"}, "unknown option '-record'"},
        {{"-platform=offscreen"}, "unknown option '-platform=offscreen'"},
        {{"-platform"}, "-platform needs a value"},
        {{"--record", "a", "-style"}, "-style needs a value"},
        // The first fault is told, and it goes before --help.
        {{"--help", "x", "--bogus"}, "unexpected argument 'x'"},
        {{"bad\x01\xFF\xE6\x97\xA5"}, "unexpected argument 'bad\\x01\\xFF日'"},
        // Network play.
        {{"--host", "--join", "h"}, "--host and --join cannot go together"},
        {{"--host", "--join-dialog"}, "--host and --join cannot go together"},
        {{"--join", "h", "--join-dialog"}, "--join and --join-dialog cannot go together"},
        {{"--join", "h", "--replay", "r"}, "--replay cannot go with --host, --join or --watch"},
        {{"--join", "h", "--port", "5"}, "--port and --bind go only with --host"},
        {{"--bind", "127.0.0.1"}, "--port and --bind go only with --host"},
        {{"--host", "--port", "65536"}, "--port takes a number from 0 to 65535, not '65536'"},
        {{"--host", "--port=x1"}, "--port takes a number from 0 to 65535, not 'x1'"},
        {{"--join"}, "--join needs a value"},
    };
    for (const Case& c : cases) {
        const CommandLine line = Read(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(line.action, Action::UsageError);
        EXPECT_EQ(line.error, c.error);
    }
    // Port 0 is the lowest value accepted and must arrive as a given 0, not as "no port"; the join
    // case below checks the other side, where port stays empty.
    const CommandLine host = Read({"--host", "--port", "0", "--bind=127.0.0.1", "--record", "r"});
    EXPECT_EQ(host.action, Action::Run) << host.error;
    EXPECT_TRUE(host.options.host);
    EXPECT_EQ(host.options.port, 0);
    EXPECT_EQ(host.options.bind, "127.0.0.1");
    // The port inside the address stays part of the join text and does not fill options.port,
    // which belongs to --host.
    const CommandLine join = Read({"--join=example:47651"});
    EXPECT_EQ(join.action, Action::Run) << join.error;
    EXPECT_EQ(join.options.join, "example:47651");
    EXPECT_FALSE(join.options.port.has_value());
    // A bench reads its own arguments: only Qt's are picked out.
    const CommandLine bench = Read({"idle,secs=1", "--bogus", "-platform", "offscreen"}, false);
    // With gameOptions false, neither the stray word nor --bogus is an error, though both are
    // refused when the game reads its own options.
    EXPECT_EQ(bench.action, Action::Run) << bench.error;
    EXPECT_EQ(bench.platform, "offscreen");
}

// Runs the parser with a lobby from the config file, from the environment, from both or from
// neither, and checks which lobby is chosen and whether --join and --watch take their value as a
// code or as an address.
TEST(CommandLine, TellsACodeFromAnAddressAndTakesTheLobbyFromTheFirstSourceGiven) {
    using mofuron::ui::LobbySources;
    struct Case {
        std::vector<std::string> args;
        LobbySources sources;
        std::string lobby, join, watch; // as read, when it runs
        std::string error;              // else the usage error
    };
    // The first member is the config file's lobby and the second the environment's; an empty
    // string means that source names none.
    const LobbySources none{};
    const LobbySources config{"conf.example", ""};
    const LobbySources both{"conf.example", "env.example:9"};
    // The tail shared by two messages; the rows put the option's name, --join or --watch, in front
    // of it.
    const std::string needs = " with an invite code needs a lobby: --lobby HOST[:PORT], "
                              "MOFURON_LOBBY or lobby= in the config file";
    // A leading "+" is what marks a code for --join: "+k7qm 2xpa" becomes "+K7QM-2XPA", while
    // "host.example:5" stays as typed. --watch takes codes only, so a host name is refused there.
    // "+K7QM-2XP" has seven characters after the plus and fails. A port given with --host drops a
    // lobby that came from the config or the environment, but together with --lobby on the same
    // command line it is an error.
    const Case cases[] = {
        // An address is joined as it is, with or without a lobby.
        {{"--join", "host.example:5"}, none, "", "host.example:5", "", ""},
        {{"--join", "host.example:5"}, both, "env.example:9", "host.example:5", "", ""},
        {{"--join=[::1]:5", "--lobby", "l"}, none, "l", "[::1]:5", "", ""},
        // A code is taken leniently and kept in its canonical form.
        {{"--join", "+k7qm 2xpa"}, config, "conf.example", "+K7QM-2XPA", "", ""},
        {{"--watch", "+K7QM2XPA"}, both, "env.example:9", "", "+K7QM-2XPA", ""},
        // --lobby beats the environment, which beats the config file.
        {{"--host", "--lobby", "cli.example"}, both, "cli.example", "", "", ""},
        {{"--host"}, both, "env.example:9", "", "", ""},
        {{"--host"}, config, "conf.example", "", "", ""},
        {{"--host"}, none, "", "", "", ""},
        // A port to listen on hosts on UDP, whatever lobby the config names.
        {{"--host", "--port", "0"}, both, "", "", "", ""},
        // A code needs a lobby; a broken code is refused as such.
        {{"--join", "+K7QM-2XPA"}, none, "", "", "", "--join" + needs},
        {{"--watch", "+K7QM-2XPA"}, none, "", "", "", "--watch" + needs},
        {{"--join", "+K7QM-2XP"},
         config,
         "",
         "",
         "",
         "an invite code is \"+\" and 8 letters and digits (+XXXX-XXXX), not '+K7QM-2XP'"},
        {{"--watch", "host.example"},
         config,
         "",
         "",
         "",
         "an invite code is \"+\" and 8 letters and digits (+XXXX-XXXX), not 'host.example'"},
        {{"--watch", "+K7QM-2XPA", "--host"},
         config,
         "",
         "",
         "",
         "--watch cannot go with --host or --join"},
        {{"--watch", "+K7QM-2XPA", "--join", "h"},
         config,
         "",
         "",
         "",
         "--watch cannot go with --host or --join"},
        {{"--watch", "+K7QM-2XPA", "--replay", "r"},
         config,
         "",
         "",
         "",
         "--replay cannot go with --host, --join or --watch"},
        {{"--lobby", "l"}, none, "", "", "", "--lobby goes only with --host, --join or --watch"},
        {{"--lobby"}, none, "", "", "", "--lobby needs a value"},
        {{"--host", "--lobby", "l", "--port", "5"},
         none,
         "",
         "",
         "",
         "--port and --bind go only with --host without a lobby"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A copy, since argv needs writable strings and the cases are const. It lives to the end
        // of the loop body, so whatever line points to stays valid while it is checked.
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "mofuron");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const CommandLine line =
            ReadCommandLine(static_cast<int>(args.size()), argv.data(), true, c.sources);
        // On a usage error only the action and the message are compared; the other fields of the
        // row are left empty and mean nothing.
        if (!c.error.empty()) {
            EXPECT_EQ(line.action, Action::UsageError);
            EXPECT_EQ(line.error, c.error);
            continue;
        }
        EXPECT_EQ(line.action, Action::Run) << line.error;
        EXPECT_EQ(line.options.lobby, c.lobby);
        EXPECT_EQ(line.options.join, c.join);
        EXPECT_EQ(line.options.watch, c.watch);
    }
}

namespace {

struct Ran {
    bool exited = false; // false: ended by a signal, or still running at the deadline
    // The exit status after a normal end, or the signal's number negated: a game killed by SIGKILL
    // gives -9. It stays -1 while the game is still running.
    int status = -1;
    std::string out, err;
};

// The test's environment without any display or platform, plus extra.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v = *e;
        // rfind with position 0 looks only at the start of the string, so this is a prefix test.
        // The "=" in each name keeps variables whose names merely begin the same way. Dropping
        // these three makes the outcome independent of the desktop the test runs on.
        if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            v.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.emplace_back(v);
    }
    // A display or platform named in extra is therefore the one the game sees, with no inherited
    // entry of the same name before it.
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Makes the null-terminated array that posix_spawn takes. The pointers lead into strings, which
// must outlive them and not be changed meanwhile.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The game started in dir with args and env; its standard output and error are
// pipes the test reads, or standard output a pipe whose reader is gone.
class Game {
  public:
    // Starts the game, or leaves pid_ at -1 when a pipe or the start fails, which started()
    // reports. args and env are taken by value because the name is inserted and the pointers need
    // writable strings that last through the spawn.
    Game(std::vector<std::string> args, std::vector<std::string> env, const std::string& dir,
         bool outputReaderGone = false) {
        args.insert(args.begin(), MOFURON_GAME);
        int out[2], err[2];
        // Close-on-exec keeps the pipe ends themselves out of the game; the copies made by dup2 do
        // not carry the flag and survive as its descriptors 1 and 2. Otherwise the game would
        // inherit the read end of its own output, and that pipe could never lose its last reader.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // Relative names such as r.rec then land in dir. The change of directory comes before the
        // program is executed, so a relative MOFURON_GAME would be looked up from dir as well.
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        if (outputReaderGone) {
            ::close(out[0]);
            // The -1 makes poll, drain and the destructor pass over this pipe. The read end is
            // closed before the spawn, so the game's first write already finds no reader.
            out[0] = -1;
        }
        std::vector<char*> argv = Pointers(args);
        std::vector<char*> envp = Pointers(env);
        // posix_spawn returns the error number itself. What it leaves in pid_ after a failure is
        // not to be relied on, so pid_ is set back to -1.
        if (::posix_spawn(&pid_, MOFURON_GAME, &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Game() {
        // Still positive only if finish() never saw the game end, for example after a failed
        // assertion. SIGKILL cannot be caught, so the wait that follows does end, and no process
        // is left behind.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {out_, err_})
            if (fd >= 0)
                ::close(fd);
    }
    // A copy would kill the same process and close the same descriptors a second time.
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int sig) const {
        // Once the game is reaped pid_ is -1, and kill with -1 would signal every process the user
        // may signal.
        if (pid_ > 0)
            ::kill(pid_, sig);
    }

    // Reads its output until it ends or ms have passed.
    Ran finish(int ms) {
        // Each call starts with a new result, so output read by an earlier call is not repeated; a
        // test that calls finish twice has to join the pieces itself.
        Ran r;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done(r)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            // Time is up: exited is still false and status -1, and pid_ is kept, so the game can
            // be signalled and finish() called again.
            if (left <= 0)
                return r;
            // poll skips a negative descriptor. The wait is the time left but at most 100 ms, so
            // with 20000 ms left it wakes after 100 and with 40 left after 40. The cap lets done()
            // notice an end that neither pipe announces.
            pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
            ::poll(fds, 2, static_cast<int>(std::min<long>(left, 100)));
            // Both pipes are emptied while waiting; a game that filled one would block in its
            // write and never end.
            drain(out_, r.out);
            drain(err_, r.err);
        }
        // The game may have written between the last drain and its end. Those bytes are still in
        // the pipes and are collected here.
        drain(out_, r.out);
        drain(err_, r.err);
        return r;
    }

  private:
    bool done(Ran& r) {
        int status = 0;
        // WNOHANG makes waitpid return 0 while the game runs. After it has been reaped pid_ is -1
        // and the answer is false again, so a finish() that saw the end should be the last one.
        if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_)
            return false;
        // The system may give the number to another process now, so neither signal() nor the
        // destructor may use it.
        pid_ = -1;
        r.exited = WIFEXITED(status);
        // Negated, so that a signal cannot be mistaken for an exit status: SIGTERM gives -15.
        r.status = r.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
        return true;
    }
    static void drain(int fd, std::string& into) {
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        char buf[4096];
        ssize_t n;
        // The descriptor has just been made non-blocking, so read returns -1 when the pipe is
        // empty for now and 0 at its end; both stop the loop.
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            into.append(buf, static_cast<size_t>(n));
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
};

// An X display number nothing serves: no socket, no lock file, no abstract socket.
std::string UnservedDisplay() {
    // Stays empty if the list cannot be opened; the search below then rests on the two file checks
    // alone.
    std::string sockets;
    if (std::FILE* f = std::fopen("/proc/net/unix", "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            sockets.append(buf, n);
        std::fclose(f);
    }
    // Counts up from a high number, where a real display is unlikely, until one passes all three
    // checks.
    for (int n = 9371;; ++n) {
        const std::string x = "/tmp/.X11-unix/X" + std::to_string(n);
        struct stat st {};
        // A failing stat means the file does not exist. Abstract sockets have no file and appear
        // in the list with a leading "@". The newline ends the match, so a socket X93710 does not
        // count as X9371.
        if (::stat(x.c_str(), &st) != 0 &&
            ::stat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) != 0 &&
            sockets.find("@" + x + "\n") == std::string::npos)
            return ":" + std::to_string(n);
    }
}

std::string TempDir() {
    // mkdtemp writes the name it chose over the X letters, so this has to be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/mofuron-command-line-XXXXXX";
    return ::mkdtemp(name) ? name : "/tmp";
}

// Counts newlines, so a last line without one is left out: "a\nb" gives 1.
size_t Lines(const std::string& s) {
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

} // namespace

TEST(CommandLine, TheGameAnswersWithoutADisplayAndRefusesWithStatusOne) {
    const std::string dir = TempDir();
    const std::string unserved = UnservedDisplay();
    const std::string display = "DISPLAY=" + unserved;
    // The space at the end closes the display's name, so a message about :93710 would not pass for
    // :9371.
    const std::string cannotOpen = "mofuron: cannot open the display " + unserved + " ";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string out; // what standard output starts with
        std::string err; // what the one line on standard error starts with
    };
    // --help and --version succeed even with a display nobody serves, so they are answered before
    // it is opened. The row with -display also sets DISPLAY=:0, and the message must name the
    // option's display, which shows that the option wins over the environment. The usage errors
    // come with no display, a dead one or the offscreen platform, and read the same in each.
    const Case cases[] = {
        {{"--help"}, {}, 0, "Usage: mofuron [options]\n", ""},
        {{"--help"}, {display}, 0, "Usage: mofuron [options]\n", ""},
        {{"--version"}, {display}, 0, "mofuron " MOFURON_VERSION "\n", ""},
        {{"-v"}, {"QT_QPA_PLATFORM=offscreen"}, 0, "mofuron " MOFURON_VERSION "\n", ""},
        {{}, {}, 1, "", "mofuron: no display found"},
        // The display is named but nothing serves it: our line, not Qt's abort.
        {{}, {display}, 1, "", cannotOpen},
        {{"--record", "r.rec"}, {display}, 1, "", cannotOpen},
        {{"-platform", "xcb", "-display", unserved}, {"DISPLAY=:0"}, 1, "", cannotOpen},
        {{"-platform", "wayland"},
         {"WAYLAND_DISPLAY=mofuron-none", "XDG_RUNTIME_DIR=" + dir},
         1,
         "",
         "mofuron: cannot open the display mofuron-none "},
        {{"-platform", "nosuch"}, {display}, 1, "", "mofuron: no window system platform named"},
        // Usage errors, with or without a display.
        {{"--record", "a.rec", "--replay", "b.rec"},
         {"QT_QPA_PLATFORM=offscreen"},
         1,
         "",
         "mofuron: --record and --replay cannot go together"},
        {{"--record-states"}, {}, 1, "", "mofuron: --record-states goes only with --record"},
        {{"stray"}, {display}, 1, "", "mofuron: unexpected argument 'stray'"},
        {{"--record"}, {"QT_QPA_PLATFORM=offscreen"}, 1, "", "mofuron: --record needs a file"},
        {{"--bogus\xFF"}, {}, 1, "", "mofuron: unknown option '--bogus\\xFF'"},
        {{"-platform=offscreen"}, {}, 1, "", "mofuron: unknown option '-platform=offscreen'"},
        {{"--help", "--bogus"}, {}, 1, "", "mofuron: unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " " + testing::PrintToString(c.env));
        Game game(c.args, Environment(c.env), dir);
        ASSERT_TRUE(game.started());
        // 20 seconds is only the limit; finish returns as soon as the game has ended.
        const Ran r = game.finish(20000);
        EXPECT_TRUE(r.exited) << "status " << r.status << "\n" << r.err;
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
        // An empty string is a prefix of anything, so the check above proves nothing in this case
        // and the output is compared whole.
        if (c.out.empty()) {
            EXPECT_EQ(r.out, "");
        }
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
            // One newline in all: a second line, such as a message from Qt itself, would fail
            // here.
            EXPECT_EQ(Lines(r.err), 1u) << r.err;
        }
    }
    // Nothing was recorded where the window could not open.
    struct stat st {};
    // The game ran in dir, so its relative r.rec would be there; stat has to fail.
    EXPECT_NE(::stat((dir + "/r.rec").c_str(), &st), 0);
    std::filesystem::remove_all(dir);
}

TEST(CommandLine, QtsOptionsReachQtAndABrokenOutputDoesNotEndTheGame) {
    // Standard output's reader is gone before the recording's first line: writing
    // it fails, and the game plays on until it is told to end.
    const std::string dir = TempDir();
    // The environment names neither display nor platform, so the game can start only if -platform
    // offscreen gets through to Qt. The recording goes to standard output, whose read end the last
    // argument closes.
    Game game({"-platform", "offscreen", "-style=fusion", "-reverse", "--record", "/dev/stdout"},
              Environment({}), dir, true);
    ASSERT_TRUE(game.started());
    // Here the deadline is meant to pass: 1.5 seconds for the game to start, fail to write and
    // carry on.
    const Ran running = game.finish(1500);
    ASSERT_FALSE(running.exited) << "status " << running.status << "\n" << running.err;
    // exited is false for a signal too, so the status tells the two apart: -1 is still running,
    // while death by SIGPIPE would give -13.
    ASSERT_EQ(running.status, -1) << "ended by signal " << -running.status;
    game.signal(SIGTERM);
    const Ran ended = game.finish(10000);
    // A SIGTERM left to its default action would end the game by signal, with exited false and
    // status -15. The test asks for an orderly exit with status 0.
    EXPECT_TRUE(ended.exited) << "status " << ended.status;
    EXPECT_EQ(ended.status, 0) << running.err << ended.err;
    std::filesystem::remove_all(dir);
}
