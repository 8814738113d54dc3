// Recordings made in the real window: the simulator and a replay in the window
// reach the very states the window held, line for line.
#include "sim/script.h"
#include "ui/driver.h"
#include "ui/input.h"
#include "ui/menus.h"
#include "ui/record.h"
#include "ui/replay.h"
#include "ui/window.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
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

} // namespace

TEST(Recording, WindowPlayRecordedReplaysTheSameStatesHeadlessAndInTheWindow) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("match.rec"));
    {
        Form1 f;
        GameDriver driver(f); // the real monotonic clock, wake-ups late as they come
        driver.start();
        QString error;
        auto recorder = Recorder::Open(path, true, driver, error);
        ASSERT_TRUE(recorder) << error.toStdString();
        GameWindow w(driver);
        InputBridge bridge(&w, driver);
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
    sim::Script loaded;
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
    player.showIn(w);
    player.start();
    for (const auto& [t, dump] : last) {
        wall = t;
        player.advance();
        ASSERT_EQ(sim::Dump(f, t), dump) << "at " << t;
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
    const std::string end = sim::Dump(f, wall);
    Key(w, Qt::Key_Z, true);
    w.menus()->action(ItemId::閉じる)->trigger();
    EXPECT_EQ(sim::Dump(f, wall), end);
    // Seeking back re-runs the rules from the start.
    const auto middle = std::next(last.begin(), std::ptrdiff_t(last.size() / 2));
    player.seekTo(middle->first);
    EXPECT_EQ(sim::Dump(f, middle->first), middle->second);
    EXPECT_EQ(player.position(), middle->first);
}
