// Recordings made in the real window: the simulator and a replay in the window
// reach the very states the window held, line for line.
#include "app/assemblies.h"
#include "input/bridge.h"
#include "realtime/driver.h"
#include "recording/recorder.h"
#include "recording/replay.h"
#include "script/script.h"
#include "view/menus.h"
#include "view/window.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace mofuron;
using namespace mofuron::ui;

namespace {

void Key(GameWindow& w, Qt::Key key, bool press) {
    QKeyEvent e(press ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w.windowHandle(), &e);
}

void Block(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct State {
    int64_t t;
    std::string dump;
};

// The recording with "<t> dump" in place of each state comment, and the states.
std::string DumpsInPlaceOfStates(const std::string& recording, std::vector<State>& states) {
    std::string script;
    int64_t t = 0;
    size_t pos = 0;
    while (pos < recording.size()) {
        const size_t nl = recording.find('\n', pos);
        const std::string line = recording.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.starts_with("# state ")) {
            states.push_back({t, line.substr(8)});
            script += std::to_string(t) + " dump\n";
        } else {
            t = std::stoll(line);
            script += line + '\n';
        }
    }
    return script;
}

std::string ReadAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll().toStdString();
}

// The bytes of a file named by bytes; empty when it cannot be read.
std::string FileBytes(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, size_t(n));
    ::close(fd);
    return out;
}

// A recording session in a child process, so that a file size limit, an ignored
// signal or a hang stays there: opens a recorder with state comments on path
// (after another recorder took it, with held), plays a match, hands a few keys,
// and closes. The child's exit status: 0 when it played to the end, 20 plus the
// open error when the recorder did not start, -1 when it hung and was killed.
struct Session {
    int status = -1;
    std::string err; // the child's standard error
};

constexpr int kRefused = 20 + int(Recorder::OpenError::Refused);
constexpr int kFailed = 20 + int(Recorder::OpenError::Failed);

[[noreturn]] void PlayInChild(const std::string& path, rlim_t fileLimit, bool held) {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    if (fileLimit) {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = fileLimit;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(30);
    }
    Form1 f;
    int64_t now = 0;
    GameDriver driver(f, [&now] { return now; });
    driver.start();
    Recorder::OpenError why = Recorder::OpenError::None;
    std::string error;
    std::unique_ptr<Recorder> first;
    if (held && !(first = Recorder::Open(path, true, driver, why, error)))
        ::_exit(31);
    auto recorder = Recorder::Open(path, true, driver, why, error);
    if (!recorder && !error.empty())
        std::fprintf(stderr, "%s\n", error.c_str());
    // The game plays on whatever became of its recording.
    driver.click(ItemId::二人用);
    for (int i = 0; i < 200; ++i) {
        now += 25;
        driver.wake();
        if (i % 20 == 5)
            driver.keyDown(97, 0);
        if (i % 20 == 6)
            driver.keyUp(97, 0);
    }
    driver.end();
    recorder.reset();
    first.reset();
    std::fflush(stderr);
    ::_exit(recorder || why == Recorder::OpenError::None ? 0 : 20 + int(why));
}

// readerPipe: the read end of the FIFO path, kept until the first line came
// through it, then closed.
Session RecordInChild(const std::string& path, rlim_t fileLimit, bool held, int readerPipe,
                      std::string& reader) {
    QTemporaryDir dir;
    const std::string errPath =
        QFile::encodeName(dir.filePath(QStringLiteral("err"))).toStdString();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(err, 2);
        if (readerPipe >= 0)
            ::close(readerPipe);
        PlayInChild(path, fileLimit, held);
    }
    Session s;
    if (pid < 0)
        return s;
    const auto start = std::chrono::steady_clock::now();
    auto waited = [&] { return std::chrono::steady_clock::now() - start; };
    while (readerPipe >= 0 && reader.find('\n') == std::string::npos &&
           waited() < std::chrono::seconds(20)) {
        pollfd p{readerPipe, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buf[256];
            const ssize_t n = ::read(readerPipe, buf, sizeof buf);
            if (n > 0)
                reader.append(buf, size_t(n));
        }
    }
    if (readerPipe >= 0)
        ::close(readerPipe);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (waited() > std::chrono::seconds(30)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status))
        s.status = WEXITSTATUS(status);
    s.err = FileBytes(errPath);
    return s;
}

} // namespace

TEST(Recording, WindowPlayRecordedReplaysTheSameStatesHeadlessAndInTheWindow) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("match.rec"));
    {
        Form1 f;
        GameDriver driver(f); // the real monotonic clock, wake-ups late as they come
        driver.start();
        Recorder::OpenError why{};
        std::string error;
        auto recorder =
            Recorder::Open(QFile::encodeName(path).toStdString(), true, driver, why, error);
        ASSERT_TRUE(recorder) << error;
        GameWindow w(f, [&driver](ItemId id) { return driver.click(id); });
        ShowDriven(w, driver);
        InputBridge bridge(&w, DriverKeys(driver), f,
                           [&driver](ItemId id) { return driver.click(id); });
        w.show();
        struct Act {
            int at;
            std::function<void()> run;
        };
        const std::vector<Act> acts = {
            {30, [&] { w.menus()->action(ItemId::一人用)->trigger(); }},
            {200, [&] { Key(w, Qt::Key_Space, true); }},
            {260, [&] { Key(w, Qt::Key_Space, false); }},
            {300, [&] { Key(w, Qt::Key_Left, true); }},
            {340, [] { Block(37); }}, // wake-ups late by tens of milliseconds
            {420, [] { Block(61); }},
            {600, [&] { Key(w, Qt::Key_Left, false); }},
            {620, [&] { Key(w, Qt::Key_Right, true); }},
            {700, [] { Block(900); }}, // a real stall of the event loop
            {1700, [&] { Key(w, Qt::Key_Right, false); }},
            {1750, [&] { w.menus()->action(ItemId::One)->trigger(); }}, // refused in a match
            {1800, [&] { Key(w, Qt::Key_Space, true); }},
            {1810, [&] { Key(w, Qt::Key_Space, false); }},
            {2400, [&] { w.close(); }},
        };
        for (const Act& a : acts)
            QTimer::singleShot(a.at, Qt::PreciseTimer, &w, a.run);
        QTimer::singleShot(10000, [] { QApplication::exit(7); });
        ASSERT_EQ(QApplication::exec(), 0);
    }
    const std::string recording = ReadAll(path);
    ASSERT_TRUE(recording.starts_with("0 recording\n# state {\"t\":0,")) << recording.substr(0, 40);
    EXPECT_NE(recording.find(" click 一人用\n"), std::string::npos);
    EXPECT_NE(recording.find(" click One\n"), std::string::npos);
    EXPECT_NE(recording.find(" key-down 37\n"), std::string::npos);
    EXPECT_NE(recording.find(" wake\n"), std::string::npos);
    EXPECT_TRUE(recording.ends_with(" end\n"));

    // The simulator, with dump lines in place of the state comments.
    std::vector<State> states;
    const std::string script = DumpsInPlaceOfStates(recording, states);
    ASSERT_GT(states.size(), 20u);
    QProcess sim;
    sim.start(QStringLiteral(MOFURON_SIM), {});
    ASSERT_TRUE(sim.waitForStarted());
    sim.write(script.data(), qint64(script.size()));
    sim.closeWriteChannel();
    ASSERT_TRUE(sim.waitForFinished(20000));
    ASSERT_EQ(sim.exitCode(), 0) << sim.readAllStandardError().toStdString();
    const std::string out = sim.readAllStandardOutput().toStdString();
    size_t pos = 0;
    for (size_t i = 0; i < states.size(); ++i) {
        const size_t nl = out.find('\n', pos);
        ASSERT_NE(nl, std::string::npos) << "the simulator stops before state " << i;
        ASSERT_EQ(out.substr(pos, nl - pos), states[i].dump) << "state " << i;
        pos = nl + 1;
    }
    EXPECT_EQ(pos, out.size());

    // A replay in the window, its clock moved by hand: after the lines of each
    // moment, the state of the last of them.
    script::Script loaded;
    std::string error, warning;
    ASSERT_TRUE(LoadReplay(QFile::encodeName(path).toStdString(), loaded, error, warning)) << error;
    EXPECT_TRUE(warning.empty()) << warning;
    std::map<int64_t, std::string> last;
    for (const State& s : states)
        last[s.t] = s.dump;
    int64_t wall = 0;
    ReplayPlayer player(loaded, [&] { return wall; });
    const Form1& f = player.form();
    GameWindow w(f, [](ItemId) { return false; });
    w.show();
    player.playIn(w, [&w, &player] {
        w.refresh();
        w.setWindowTitle(player.title());
    });
    player.start();
    for (const auto& [t, dump] : last) {
        wall = t;
        player.advance();
        ASSERT_EQ(script::Dump(f, t), dump) << "at " << t;
    }
    // Unless the window closed in the very millisecond of the last wake-up, the
    // end line is still to come.
    EXPECT_EQ(player.finished(), last.rbegin()->first == player.length());
    wall = player.length() + 1000;
    player.advance();
    EXPECT_TRUE(player.finished());
    EXPECT_EQ(player.position(), player.length());
    EXPECT_TRUE(w.windowTitle().contains(QStringLiteral("再生")));
    // The player's keys and the menus change nothing in a replay.
    const std::string end = script::Dump(f, wall);
    Key(w, Qt::Key_Z, true);
    w.menus()->action(ItemId::閉じる)->trigger();
    EXPECT_EQ(script::Dump(f, wall), end);
    // Seeking back re-runs the rules from the start.
    const auto middle = std::next(last.begin(), std::ptrdiff_t(last.size() / 2));
    player.seekTo(middle->first);
    EXPECT_EQ(script::Dump(f, middle->first), middle->second);
    EXPECT_EQ(player.position(), middle->first);
}

// Whatever the output does, the game plays on, says at most one line, and the
// file holds whole lines only: an event line and its state comment together.
TEST(Recording, OutputsThatFailOrRefuseKeepWholeLinesAndTheGamePlaying) {
    QTemporaryDir tmp;
    const std::string dir = QFile::encodeName(tmp.path()).toStdString();
    enum class Output { File, Fifo, Folder };
    enum class Left { Nothing, Complete, WholeLines };
    struct Case {
        const char* name;
        std::string file; // in the temporary folder, as bytes
        Output output;
        rlim_t limit; // the largest file the child may write, 0 for no limit
        bool reader;  // a reader on the FIFO, gone after the first line
        bool held;    // another recorder has the file first
        int status;
        std::string said; // the one line on standard error holds this; empty: nothing said
        Left left;        // what the file holds afterwards
    };
    const Case cases[] = {
        {"a file", "match.rec", Output::File, 0, false, false, 0, "", Left::Complete},
        {"a full disk", "full\xFF.rec", Output::File, 100000, false, false, 0,
         "mofuron: cannot write the recording " + dir +
             "/full\\xFF.rec: File too large; it ends at its last whole line; the game plays on",
         Left::WholeLines},
        {"a reader that leaves", "pipe\x01", Output::Fifo, 0, true, false, 0,
         "mofuron: cannot write the recording " + dir +
             "/pipe\\x01: Broken pipe; the game plays on",
         Left::Nothing},
        {"a FIFO without a reader", "lonely", Output::Fifo, 0, false, false, kRefused,
         "mofuron: cannot write a recording to " + dir + "/lonely: a pipe with no reader",
         Left::Nothing},
        {"a file another game records to", "shared.rec", Output::File, 0, false, true, kRefused,
         "mofuron: " + dir + "/shared.rec is being recorded by another game", Left::Complete},
        {"a folder", "folder", Output::Folder, 0, false, false, kRefused,
         "mofuron: cannot write a recording to " + dir + "/folder: a directory", Left::Nothing},
        {"a missing folder", "none/x.rec", Output::File, 0, false, false, kFailed,
         "mofuron: cannot write a recording to " + dir + "/none/x.rec: No such file or directory",
         Left::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.file;
        int readerPipe = -1;
        if (c.output == Output::Fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            if (c.reader)
                readerPipe = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } else if (c.output == Output::Folder) {
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        }
        std::string reader;
        const Session s = RecordInChild(path, c.limit, c.held, readerPipe, reader);
        EXPECT_EQ(s.status, c.status) << s.err;
        if (c.said.empty()) {
            EXPECT_EQ(s.err, "");
        } else {
            EXPECT_EQ(std::count(s.err.begin(), s.err.end(), '\n'), 1) << s.err;
            EXPECT_NE(s.err.find(c.said), std::string::npos) << s.err;
        }
        if (c.reader) {
            EXPECT_TRUE(reader.starts_with("0 recording\n")) << reader.substr(0, 40);
        }
        const std::string bytes = c.output == Output::File ? FileBytes(path) : std::string();
        // Names of any bytes are beyond QTemporaryDir's cleaning.
        if (c.output == Output::Folder)
            ::rmdir(path.c_str());
        else
            ::unlink(path.c_str());
        if (c.left == Left::Nothing)
            continue;
        ASSERT_TRUE(bytes.starts_with("0 recording\n# state {")) << bytes.substr(0, 40);
        ASSERT_TRUE(bytes.ends_with("\n"));
        script::Script script;
        std::string error, warning;
        EXPECT_TRUE(script::Parse(bytes, script, error, &warning)) << error;
        EXPECT_EQ(warning, "");
        const auto lines = std::count(bytes.begin(), bytes.end(), '\n');
        const auto states = [&] {
            std::ptrdiff_t n = 0;
            for (size_t at = bytes.find("\n# state {"); at != std::string::npos;
                 at = bytes.find("\n# state {", at + 1))
                ++n;
            return n;
        }();
        if (c.left == Left::Complete) {
            EXPECT_TRUE(bytes.ends_with(" end\n"));
            EXPECT_EQ(lines, 2 * states + 1); // every line its state, the end line none
            EXPECT_GT(script.lines.size(), 100u);
        } else {
            EXPECT_LE(bytes.size(), c.limit);
            EXPECT_GT(bytes.size(), c.limit / 2);
            EXPECT_EQ(lines, 2 * states); // the last line's state is there too
            EXPECT_EQ(bytes.find(" end\n"), std::string::npos);
        }
    }
}
