// The replay: which files it takes, and seeking through a long recording from the
// copies it keeps.
#include "app/assemblies.h"
#include "model/keys.h"
#include "recording/replay.h"
#include "script/script.h"
#include "view/menus.h"
#include "view/window.h"

#include "support/long_play.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

using namespace mofuron;
using namespace mofuron::ui;

namespace {

// The name is joined to the folder as Unicode and then turned into the bytes the file system
// takes. A byte that is not UTF-8 cannot pass through the QString, so the caller appends such
// bytes to the result.
std::string Path(const QTemporaryDir& dir, const char* name) {
    return QFile::encodeName(dir.filePath(QString::fromUtf8(name))).toStdString();
}

// By the file name's own bytes, which need not be UTF-8.
void Write(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // An ASSERT leaves only this helper, not the test that called it, so a file that cannot be
    // opened shows up as a failure here and again in the load that follows.
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

TEST(Replay, TakesOnlyWholeLinesOfARegularFile) {
    QTemporaryDir dir;
    const std::string longComment = "# state " + std::string(200000, 'x') + '\n';
    struct Case {
        const char* what;
        std::string text;
        const char* error;   // a part of the error, or nullptr
        const char* warning; // a part of the warning, or nullptr
        // Counts the lines held after the load. The recording line is not among them but the end
        // line is, so the three lines of "whole" give 2. Not checked when an error is expected.
        size_t lines;
    };
    // A last line without its newline is dropped with a warning, even where it would break a rule:
    // the 1 after 5 wake would go backwards in time, yet the file loads with one line. The same
    // step back in a whole line, 4 end, refuses the file.
    const Case cases[] = {
        {"whole", "0 recording\n5 wake\n9 end\n", nullptr, nullptr, 2},
        {"no end line", "0 recording\n5 wake\n9 wake\n", nullptr, "cut short", 2},
        {"cut last line", "0 recording\n5 wake\n9 wa", nullptr, "line 3", 1},
        {"cut in the time field", "0 recording\n5 wake\n1", nullptr, "line 3", 1},
        {"stall in a recording", "0 recording\n5 stall 3\n9 end\n", "line 2: ", nullptr, 0},
        {"time backwards", "0 recording\n5 wake\n4 end\n", "line 3: time goes backwards", nullptr,
         0},
        {"an overlong comment is passed over", "0 recording\n" + longComment + "5 wake\n9 end\n",
         nullptr, nullptr, 2},
        {"an overlong event line is refused",
         "0 recording\n5 wake " + std::string(100000, '1') + "\n9 end\n", "line 2: ", nullptr, 0},
        {"empty", "", "not a recording", nullptr, 0},
        {"no newline at all", "0 recording", "not a recording", nullptr, 0},
        {"a long line and no newline", std::string(300000, '7'), "not a recording", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path(dir, "r");
        Write(path, c.text);
        script::Script s;
        std::string error, warning;
        EXPECT_EQ(LoadReplay(path, s, error, warning), c.error == nullptr) << error;
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_TRUE(error.starts_with("mofuron: ")) << error;
        } else {
            EXPECT_EQ(s.lines.size(), c.lines);
        }
        // Checked for refused files too: none of them may leave a warning beside its error.
        if (c.warning)
            EXPECT_NE(warning.find(c.warning), std::string::npos) << warning;
        else
            EXPECT_TRUE(warning.empty()) << warning;
    }

    // Anything but a regular file is refused at once, a FIFO without a writer too;
    // names are shown with their odd bytes escaped.
    const std::string fifo = Path(dir, "p");
    // An ordinary open of a FIFO for reading waits for a writer, and none comes here, so a loader
    // that opened it that way would hang the test. /dev/zero below would never come to an end if
    // it were read.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string odd = Path(dir, "odd") + "\xff.rec";
    Write(odd, "0 recording\n5 end\n");
    for (const std::string& path : {fifo, std::string("/dev/null"), std::string("/dev/zero"),
                                    QFile::encodeName(dir.path()).toStdString()}) {
        script::Script s;
        std::string error, warning;
        EXPECT_FALSE(LoadReplay(path, s, error, warning)) << path;
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    }
    script::Script s;
    std::string error, warning;
    // A termination signal stops the load between blocks.
    EXPECT_FALSE(LoadReplay(odd, s, error, warning, [] { return true; }));
    EXPECT_NE(error.find("stopped"), std::string::npos) << error;
    // The same file loads once the stop callback is gone, so the refusal above came from the
    // callback and not from the odd name.
    EXPECT_TRUE(LoadReplay(odd, s, error, warning)) << error;
    EXPECT_FALSE(LoadReplay(odd + "x", s, error, warning));
    EXPECT_NE(error.find("odd\\xFF.recx"), std::string::npos) << error;
}

TEST(Replay, SeeksFromItsCopiesToTheSameStatesAsFromTheStart) {
    const script::Script rec = test::LongPlay(3);
    int64_t wall = 0;
    ReplayPlayer player(rec, [&] { return wall; });
    player.start();
    player.togglePause();
    // Running to the end first lays down copies along the whole recording, so the seeks below go
    // back to them. At one copy every 60000 ms, three hours give about 180, between the two
    // bounds.
    player.seekTo(player.length());
    EXPECT_LE(player.copies(), 256u);
    EXPECT_GE(player.copies(), 128u);
    EXPECT_EQ(player.copySpacing(), 60000);
    // The order jumps back and forth. 3750000 is 62.5 spacings, midway between two multiples of
    // 60000, and the last position is a single millisecond further on.
    for (const int64_t pos : {int64_t{7200000 + 123}, int64_t{60050}, int64_t{10799950}, int64_t{0},
                              int64_t{3600000 + 150000}, int64_t{3600000 + 150001}}) {
        SCOPED_TRACE(pos);
        player.seekTo(pos);
        // A new player for each position has no copies from earlier seeks, so its state comes from
        // running the recording from the start.
        ReplayPlayer fresh(rec, [&] { return wall; });
        fresh.start();
        fresh.togglePause();
        fresh.seekTo(pos);
        EXPECT_EQ(player.position(), pos);
        EXPECT_TRUE(script::Dump(player.form(), pos) == script::Dump(fresh.form(), pos));
        // Only position 0 lies under the bound of 30050 and may have at most one copy. The other
        // five, 60050 the lowest, must have more.
        EXPECT_EQ(fresh.copies() <= 1, pos < 30000 + 50);
    }
}

// Keys of the replay: queued seeks add up to one, PageUp/PageDown a minute, End the
// end; the menus are greyed but for the quit item.
TEST(Replay, KeysSeekAndMenusOnlyShow) {
    const script::Script rec = test::LongPlay(3);
    int64_t wall = 0;
    ReplayGame game(rec, [&] { return wall; });
    ReplayPlayer& player = game.player();
    GameWindow& w = game.window();
    w.show();
    player.togglePause();
    // sendEvent runs the key handler before it returns. The window must have been shown by then,
    // since windowHandle() is null until the native window exists.
    auto press = [&](Qt::Key key) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(w.windowHandle(), &e);
    };
    for (int i = 0; i < 3; ++i)
        press(Qt::Key_PageDown);
    // Three PageDown make 180000, and one Right with two Left comes to 5000 back, so the queued
    // keys must add up to 175000.
    press(Qt::Key_Right);
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    EXPECT_EQ(player.position(), 0) << "nothing runs before the loop's turn";
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
    EXPECT_EQ(player.position(), 3 * 60000 - 5000);
    press(Qt::Key_End);
    QApplication::processEvents();
    EXPECT_EQ(player.position(), player.length());
    // Taken from the end reached above, so the result also shows that End left no queued seek
    // behind.
    press(Qt::Key_PageUp);
    QApplication::processEvents();
    EXPECT_EQ(player.position(), player.length() - 60000);

    EXPECT_TRUE(w.menus()->action(ItemId::閉じる)->isEnabled());
    for (const ItemId id : {ItemId::一人用, ItemId::Osoi, ItemId::ルール1, ItemId::Evening})
        EXPECT_FALSE(w.menus()->action(id)->isEnabled()) << ItemName(id);
}

} // namespace
