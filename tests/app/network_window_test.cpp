// Network play as the player sees it: the network line, the menu a session
// holds off, the match a session's end stops, the join dialog and the failure
// dialog's decision.
#include "app/app.h"
#include "app/assemblies.h"
#include "app/joindialog.h"
#include "setup/setup.h"
#include "view/fieldnotice.h"
#include "view/infoline.h"
#include "view/menus.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace mofuron;
using namespace mofuron::ui;

// Polls the condition while pumping this thread's Qt events: both games of a session share the
// process, so a plain sleep would stop the two sides from talking to each other. A pass ends when
// no event is pending or after about 10 ms of work. The condition is asked once more after the
// loop, so one that comes true in the last pass still counts. On timeout the result is false, and
// callers wrap it in an ASSERT.
bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Pumps events for the whole time with no early end, for checks that something does not change;
// WaitFor would have nothing to wait for there.
void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Joins the label's text and its tooltip, so a check passes whichever of the two carries the
// words.
QString Line(NetworkGame& g) {
    return g.window().infoLine()->label()->text() + g.window().infoLine()->label()->toolTip();
}

// Two games of this process on loopback, in a session on the title screen.
struct TwoGames : ::testing::Test {
    // Pointers, because the joiner can be built only once the host's port is known. Members are
    // destroyed in reverse order, the joiner before the host.
    std::unique_ptr<NetworkGame> host, joiner;

    void SetUp() override {
        QString error;
        NetOptions o;
        o.bind = QStringLiteral("127.0.0.1");
        // Port 0 lets the system choose a free port, so runs side by side do not collide; the real
        // number is read back from the driver. The mode stays at its default, which makes this the
        // hosting side.
        o.port = 0;
        o.version = QStringLiteral("window");
        host = std::make_unique<NetworkGame>(o, error, Screen::PadStart::Never);
        // A fatal failure in SetUp keeps the test body from running, so the bodies use both
        // pointers unchecked.
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_TRUE(Line(*host).contains(QStringLiteral("127.0.0.1:%1").arg(host->driver().port())))
            << Line(*host).toStdString();
        // isVisibleTo asks whether the button would show if the window did, so the check does not
        // depend on the window being on screen.
        EXPECT_TRUE(host->window().infoLine()->copyButton()->isVisibleTo(&host->window()));
        // The same options are used again: version, bind address and port 0 carry over, and only
        // the mode and the address to join change.
        o.mode = NetOptions::Mode::Join;
        o.address = QStringLiteral("127.0.0.1:%1").arg(host->driver().port());
        joiner = std::make_unique<NetworkGame>(o, error, Screen::PadStart::Never);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // Each side learns of the session when its own events run, so one may have it before the
        // other. The tests start only when both do.
        ASSERT_TRUE(WaitFor(
            [&] { return joiner->driver().networkSession() && host->driver().networkSession(); }));
    }
};

TEST_F(TwoGames, TheLineSaysTheSideAndASessionGreysTheComputer) {
    EXPECT_TRUE(Line(*host).contains(QStringLiteral("あなたは 1P (下)")))
        << Line(*host).toStdString();
    EXPECT_TRUE(Line(*joiner).contains(QStringLiteral("あなたは 2P (上)")));
    EXPECT_EQ(host->window().windowTitle(), QStringLiteral("モフロン！ — 対戦中"));
    for (NetworkGame* g : {host.get(), joiner.get()}) {
        // The model still offers it; the window does not, and a click is refused.
        EXPECT_EQ(g->form().一人用.Enabled, True);
        EXPECT_FALSE(g->window().menus()->action(ItemId::一人用)->isEnabled());
        EXPECT_TRUE(g->window().menus()->action(ItemId::二人用)->isEnabled());
    }
    // Triggers the action directly, past the greyed menu entry, to show that the match does not
    // start that way either.
    host->window().menus()->action(ItemId::一人用)->trigger();
    EXPECT_FALSE(InMatch(host->form()));
}

TEST_F(TwoGames, AnEndInAMatchStopsItUntilTheWayBackToTheTitle) {
    host->window().menus()->action(ItemId::二人用)->trigger();
    // The host starts the match and the joiner hears of it through the session, so the wait is on
    // the joiner's form.
    ASSERT_TRUE(WaitFor([&] { return InMatch(joiner->form()); }));
    // The host leaves mid-match: the joiner's match stops where it is.
    host->window().close();
    host->finish();
    // The end reaches the joiner over the connection, some events later. Three states then differ:
    // the session is gone, the match is still on the form, and the driver is stopped.
    ASSERT_TRUE(WaitFor([&] { return joiner->driver().stopped(); }));
    EXPECT_FALSE(joiner->driver().networkSession());
    EXPECT_TRUE(InMatch(joiner->form()));
    FieldNotice* notice = joiner->window().notice();
    // isHidden reads the notice's own flag, whereas isVisible would also need the window around it
    // to be shown.
    EXPECT_FALSE(notice->isHidden());
    EXPECT_TRUE(notice->text()->text().contains(QStringLiteral("相手が抜けました")))
        << notice->text()->text().toStdString();
    EXPECT_TRUE(notice->text()->text().contains(QStringLiteral("1P  0 - 0  2P")));
    EXPECT_TRUE(Line(*joiner).contains(QStringLiteral("相手が抜けました")));

    // Standing still: no tick runs and no key counts.
    const Form1 before = joiner->form();
    // The key stays down for the full 400 ms, so a running clock or a counted key would show up as
    // a changed time or position.
    joiner->driver().keyDown(Qt::Key_Left);
    Settle(400);
    joiner->driver().keyUp(Qt::Key_Left);
    EXPECT_EQ(joiner->form().Clock_ms, before.Clock_ms);
    EXPECT_EQ(joiner->form().Windy_1P.Left, before.Windy_1P.Left);
    EXPECT_EQ(joiner->form().Windy_2P.Left, before.Windy_2P.Left);
    EXPECT_EQ(joiner->form().Mofuron.Top, before.Mofuron.Top);

    // The notice's button goes back to the title as the quit item does; then
    // the game is a local one, the computer offered again.
    ASSERT_EQ(notice->buttons().size(), 1u);
    notice->buttons()[0]->click();
    // No events are pumped after the click: the way back to the title must be complete when
    // click() returns.
    EXPECT_FALSE(joiner->driver().stopped());
    EXPECT_FALSE(InMatch(joiner->form()));
    EXPECT_TRUE(notice->isHidden());
    EXPECT_TRUE(joiner->window().menus()->action(ItemId::一人用)->isEnabled());
    joiner->window().menus()->action(ItemId::一人用)->trigger();
    EXPECT_TRUE(InMatch(joiner->form()));
}

// A lobby nobody listens on: a port just closed on loopback.
QString ClosedLobby() {
    // The socket is bound but never listens. The zeroed address holds port 0, so the system picks
    // a free port, and getsockname writes the chosen one back. After the close a connection to it
    // is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    // The port is stored in network byte order. Without ntohs a little-endian machine would print
    // 47650 (0xBA22) as 8890 (0x22BA).
    return QStringLiteral("127.0.0.1:%1").arg(ntohs(a.sin_port));
}

TEST(ThroughALobby, ALobbyThatCannotBeReachedIsToldInTheWindowOfEachMode) {
    const QString lobby = ClosedLobby();
    for (const bool host : {true, false}) {
        SCOPED_TRACE(host ? "host" : "joiner");
        NetOptions o;
        o.mode = host ? NetOptions::Mode::Host : NetOptions::Mode::Join;
        o.lobby = lobby;
        // Only the joiner brings a code; the host starts with an empty one.
        o.code = host ? QString() : QStringLiteral("+K7QM-2XPA");
        o.version = QStringLiteral("test");
        QString error;
        NetworkGame game(o, error, Screen::PadStart::Never);
        // An unreachable lobby is no constructor error. It is told later in the notice, hence the
        // wait below.
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // isVisible is true only when the window is shown too, so the window is shown before the
        // wait.
        game.window().show();
        FieldNotice* notice = game.window().notice();
        ASSERT_TRUE(WaitFor([&] { return notice->isVisible(); }));
        EXPECT_TRUE(notice->text()->text().contains(lobby)) << notice->text()->text().toStdString();
        EXPECT_TRUE(Line(game).contains(lobby)) << Line(game).toStdString();
        // A host plays on alone; a joiner may try again.
        EXPECT_EQ(notice->buttons().size(), host ? 1u : 2u);
        game.window().close();
    }
    WatchOptions w;
    w.lobby = lobby;
    w.code = QStringLiteral("+K7QM-2XPA");
    w.version = QStringLiteral("test");
    QString error;
    // An onlooker has its own options and game type but must report the lobby in the same way; its
    // window title also turns to the ended state.
    WatchGame watch(w, error);
    ASSERT_TRUE(error.isEmpty());
    watch.window().show();
    FieldNotice* notice = watch.window().notice();
    ASSERT_TRUE(WaitFor([&] { return notice->isVisible(); }));
    EXPECT_TRUE(notice->text()->text().contains(lobby)) << notice->text()->text().toStdString();
    EXPECT_EQ(watch.window().windowTitle(), QStringLiteral("モフロン！ — 終了"));
    watch.window().close();
}

TEST(ThroughALobby, TheNetworkLineSaysTheCodeThePathAndTheWatching) {
    // The status is filled in by hand, so the wording is tested without a connection. The later
    // steps build on the same object: first no code, then a code, then a path.
    NetStatus s;
    s.lobby = true;
    s.host = true;
    s.state = NetStatus::State::Waiting;
    EXPECT_TRUE(AddressesToGive(s).isEmpty()); // nothing to copy before the code
    s.code = QStringLiteral("+K7QM-2XPA");
    EXPECT_TRUE(NetStatusText(s).contains(s.code));
    EXPECT_EQ(AddressesToGive(s), s.code);
    s.state = NetStatus::State::Connected;
    s.path = NetStatus::Path::Direct;
    EXPECT_TRUE(NetStatusText(s).contains(QStringLiteral("直接つながりました")));
    s.path = NetStatus::Path::Relayed;
    EXPECT_TRUE(NetStatusText(s).contains(QStringLiteral("中継サーバー経由")));
    // A fresh status, so nothing of the host's leaks in. The onlooker's code goes into joining,
    // not code.
    NetStatus w;
    w.onlooker = true;
    w.lobby = true;
    w.joining = s.code;
    w.state = NetStatus::State::Watching;
    // 300 ms is shown in seconds with one decimal, as 0.3.
    w.behindMs = 300;
    EXPECT_EQ(NetStatusText(w), QStringLiteral("+K7QM-2XPA を観戦しています  (0.3 秒遅れ)"));
    EXPECT_EQ(NetStatusWord(w.state), QStringLiteral("観戦中"));
}

TEST(JoinDialog, ChecksWhatIsTypedAndNeverTakesAMistake) {
    struct Case {
        const char* text;
        bool ok;
    };
    // Ports run from 1 to 65535, so host:0 and host:65536 fail. A bare ::1 passes as an address,
    // but an IPv6 address with a port needs brackets and a colon after them. Blanks around the
    // text are ignored.
    const Case cases[] = {
        {"192.168.1.5", true},  {"192.168.1.5:47650", true},
        {"host.example", true}, {"host:1", true},
        {"[::1]:5000", true},   {"::1", true},
        {"  host  ", true},     {"", false},
        {"   ", false},         {"host:0", false},
        {"host:65536", false},  {"host:port", false},
        {"[::1", false},        {"[::1]5000", false},
        {":5000", false},       {"1.2.3.4:", false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(JoinDialog::Problem(text).isEmpty(), c.ok) << c.text;
        JoinDialog d(text);
        EXPECT_EQ(d.joinButton()->isEnabled(), c.ok) << c.text;
        d.accept(); // Enter, or a click on a button the dialog would grey
        // The result stays Rejected until accept() goes through, so a refused text leaves it
        // there.
        EXPECT_EQ(d.result() == QDialog::Accepted, c.ok) << c.text;
        // Empty or blank text is refused as well, but no message is required for it.
        if (!c.ok && !text.trimmed().isEmpty()) {
            EXPECT_FALSE(d.message()->text().isEmpty()) << c.text;
        }
    }
    // An invite code goes through a lobby: without one the dialog says so in place.
    const struct {
        const char* text;
        bool lobby, ok;
        const char* address;
    } codes[] = {
        {"+K7QM-2XPA", true, true, "+K7QM-2XPA"}, {" +k7qm 2xpa ", true, true, "+K7QM-2XPA"},
        {"+K7QM-2XPA", false, false, ""},         {"+K7QM-2XP", true, false, ""},
        {"+K7QM-2XP0", true, false, ""},
    };
    for (const auto& c : codes) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(JoinDialog::Problem(text, c.lobby).isEmpty(), c.ok) << c.text;
        // The second argument is the message from the last attempt, the third the lobby; an empty
        // lobby means there is none.
        JoinDialog d(text, {}, c.lobby ? QStringLiteral("lobby.example") : QString());
        EXPECT_EQ(d.joinButton()->isEnabled(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(d.message()->text().isEmpty()) << c.text;
            if (!c.lobby) {
                EXPECT_TRUE(d.message()->text().contains(QStringLiteral("ロビー"))) << c.text;
            }
        } else {
            EXPECT_EQ(d.address(), QString::fromUtf8(c.address));
        }
    }
    // What went wrong last time is said until the address changes.
    JoinDialog again(QStringLiteral("host"), QStringLiteral("参加できませんでした"));
    EXPECT_EQ(again.message()->text(), QStringLiteral("参加できませんでした"));
    // host2 is a valid address, so no new problem takes the place of the old message.
    again.field()->setText(QStringLiteral("host2"));
    EXPECT_TRUE(again.message()->text().isEmpty());
}

TEST(JoinDialog, RemembersTheLastAddressAndReadsTheLobbyInTheUsersConfig) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/mofuron-config-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    // Set before the first call that reads the config, so the user's own file is neither read nor
    // changed.
    qputenv("XDG_CONFIG_HOME", dir);
    EXPECT_TRUE(LastJoinAddress().isEmpty());
    RememberJoinAddress(QStringLiteral("[::1]:5000"));
    EXPECT_EQ(LastJoinAddress(), QStringLiteral("[::1]:5000"));
    EXPECT_EQ(::access((std::string(dir) + "/mofuron/mofuron.conf").c_str(), R_OK), 0);
    // The lobby, as a player writes it at the top of the file.
    EXPECT_TRUE(ConfiguredLobby().isEmpty());
    {
        // WriteOnly truncates, so the file is replaced as a whole. The inner scope closes it, and
        // so flushes it, before it is read back.
        QFile conf(QString::fromLatin1(dir) + QStringLiteral("/mofuron/mofuron.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        // The lobby stands before any section, while the last address belongs to [join]. A lobby
        // line placed below that heading would become part of the section.
        conf.write("lobby = lobby.example:47651\n[join]\nlast=[::1]:5000\n");
    }
    EXPECT_EQ(ConfiguredLobby(), QStringLiteral("lobby.example:47651"));
    EXPECT_EQ(LastJoinAddress(), QStringLiteral("[::1]:5000"));
    QDir(QString::fromLatin1(dir)).removeRecursively();
    // A null value means the variable was not set, so it is removed again rather than left behind
    // empty.
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

TEST(FailureDialog, TakenWhenStandardErrorIsNoTerminal) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_TRUE(FailureNeedsDialog(pipeEnds[1]));
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    // /dev/null is a character device, as a terminal is, so this case shows that the kind of file
    // alone does not decide.
    const int file = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(file, 0);
    EXPECT_TRUE(FailureNeedsDialog(file));
    ::close(file);
    // A terminal: the line on it is enough.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The terminal side of a pseudo-terminal can be opened only after grantpt and unlockpt.
    // O_NOCTTY keeps it from becoming the controlling terminal of the test process.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    EXPECT_FALSE(FailureNeedsDialog(terminal));
    ::close(terminal);
    ::close(master);
}

} // namespace
