// The game as a program: started with no display, and ended by a signal.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// QT_QPA_PLATFORM goes too: a value such as offscreen inherited from the test run would let the
// game start without a display and hide the message under test.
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

// Runs the game to its end and collects what it printed. After 20 seconds, or if it could not
// start, the process is killed and waited for, and the result keeps status -1 with empty output. A
// crash also leaves -1 but keeps the output, so a test expecting a real exit code fails in each of
// these cases.
Ran RunGame(const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(MOFURON_GAME), args);
    Ran r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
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
    // Exactly one line break: the whole message is a single line.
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
    // False is the good result here: the game is still running after 1.5 seconds.
    EXPECT_FALSE(p.waitForFinished(1500)) << p.readAllStandardError().toStdString();
    // terminate() sends SIGTERM. Left to its default action, the signal would count as a crash
    // exit, so a normal exit with code 0 shows that the game handled it.
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

namespace {

// Keeps the rest of the environment but forces the platform, so no window opens even where a
// display exists.
QProcessEnvironment Offscreen() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// A file that cannot be opened reads as empty, so WaitForLine can poll a path before the game has
// created it.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Waits until the file holds its first line (the game is up, its handlers set).
bool WaitForLine(const QString& path) {
    // 1000 tries with 10 ms between them give the game at least 10 seconds.
    for (int i = 0; i < 1000; ++i) {
        if (ReadAll(path).contains('\n'))
            return true;
        QThread::msleep(10);
    }
    return false;
}

} // namespace

TEST(Session, TerminationSignalsEndTheGameLikeClosingItsWindow) {
    QTemporaryDir dir;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        // Each signal gets its own file, for example signal15.rec for SIGTERM on Linux. A shared
        // one would already hold a line from the run before, and the wait would end too early.
        const QString path = dir.filePath(QStringLiteral("signal%1.rec").arg(sig));
        QProcess p;
        p.setProcessEnvironment(Offscreen());
        p.start(QStringLiteral(MOFURON_GAME), {QStringLiteral("--record"), path});
        ASSERT_TRUE(p.waitForStarted());
        ASSERT_TRUE(WaitForLine(path));
        QThread::msleep(100);
        ::kill(static_cast<pid_t>(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        const QByteArray rec = ReadAll(path);
        EXPECT_TRUE(rec.startsWith("0 recording\n"));
        // The closing line proves an orderly end: a game killed outright could not have written
        // it.
        EXPECT_TRUE(rec.endsWith(" end\n")) << rec.toStdString();
    }
}

TEST(Session, RecordingToAPathThatCannotBeOpenedIsRefusedAndOneThatFailsLaterIsSaidOnce) {
    QTemporaryDir dir;
    // The directory does not exist, so opening fails at the start and the game exits with 2
    // instead of playing unrecorded.
    const Ran refused = RunGame(
        {QStringLiteral("--record"), dir.filePath(QStringLiteral("no/such/dir"))}, Offscreen());
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("mofuron: cannot write a recording to ")))
        << refused.err.toStdString();

    // A full disk: the game plays on and says so once.
    QProcess p;
    p.setProcessEnvironment(Offscreen());
    // /dev/full opens without complaint and then fails each write for lack of space, so the error
    // comes only once the game is running.
    p.start(QStringLiteral(MOFURON_GAME),
            {QStringLiteral("--record"), QStringLiteral("/dev/full")});
    ASSERT_TRUE(p.waitForStarted());
    // 2.5 seconds leave time for more than one failed write, which is what makes the count of one
    // below meaningful.
    EXPECT_FALSE(p.waitForFinished(2500));
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(err.count(QStringLiteral("mofuron: cannot write the recording /dev/full")), 1)
        << err.toStdString();

    const QString bad = dir.filePath(QStringLiteral("bad.rec"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The unknown command is on the third line, and the error must name that line, counted from 1.
    f.write("0 recording\n10 wake\n20 jump\n");
    // Closed before the game starts, so that the buffered text is on disk when the game reads it.
    f.close();
    const Ran malformed = RunGame({QStringLiteral("--replay"), bad}, Offscreen());
    EXPECT_EQ(malformed.status, 2);
    EXPECT_TRUE(malformed.err.contains(QStringLiteral("line 3: unknown command 'jump'\n")))
        << malformed.err.toStdString();
}
