// The game as a program: started with no display, and ended by a signal.
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// The platform variable goes too, since an inherited value such as offscreen would let the game
// start with no display at all.
QProcessEnvironment WithoutDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

struct Ran {
    int status = -1; // -1 when it crashed or did not finish
    QString out, err;
};

// Blocks until the game exits, for at most 20 seconds; a game that fails to start or overruns
// gives status -1 with both texts empty.
Ran RunGame(const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(MOFURON_GAME), args);
    Ran r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        // Waits for the killed process to be gone before p is destroyed.
        p.waitForFinished();
        return r;
    }
    // An exit code means something only after a normal exit; a crash keeps -1, but its output is
    // still collected below.
    if (p.exitStatus() == QProcess::NormalExit)
        r.status = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

TEST(Session, NoDisplaySaysSoInOneLineAndHelpAndVersionStillAnswer) {
    const Ran bare = RunGame({}, WithoutDisplay());
    EXPECT_EQ(bare.status, 1);
    EXPECT_TRUE(bare.err.startsWith(QStringLiteral("mofuron: no display found")))
        << bare.err.toStdString();
    EXPECT_TRUE(bare.err.contains(QStringLiteral("mofuron-sim")));
    // One newline in all: the message ends its line and nothing else is printed after it.
    EXPECT_EQ(bare.err.count(QLatin1Char('\n')), 1);

    const Ran help = RunGame({QStringLiteral("--help")}, WithoutDisplay());
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--version"))) << help.out.toStdString();

    const Ran version = RunGame({QStringLiteral("--version")}, WithoutDisplay());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.trimmed(), QStringLiteral("mofuron " MOFURON_VERSION));

    // A platform that needs no display starts without one (and ends on a signal).
    QProcessEnvironment offscreen = WithoutDisplay();
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess p;
    p.setProcessEnvironment(offscreen);
    p.start(QStringLiteral(MOFURON_GAME), {});
    ASSERT_TRUE(p.waitForStarted());
    // Here the timeout is the pass: the game must still be running after 1.5 seconds.
    EXPECT_FALSE(p.waitForFinished(1500)) << p.readAllStandardError().toStdString();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(10000));
    // On Unix terminate() sends SIGTERM, whose default action would show as CrashExit, so a normal
    // exit with 0 means the game caught it and left by itself.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}
