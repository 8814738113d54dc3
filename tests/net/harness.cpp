// A network game driven by a script instead of a keyboard, for the process
// tests: two of these talk through the test's lossy relay, or meet through a
// lobby. Options as the game's (--host, --join ADDRESS or CODE, --port, --bind,
// --record, --record-states, --lobby, --watch CODE), plus
//   --script FILE   lines "<ms after the session starts> down|up <code>",
//                   "<ms> click <item>", "<ms> leave", "<ms> diverge"
//   --final FILE    the agreed state at the end, as the simulator dumps it
//   --stay-ms N     a side that did not leave quits N ms after the session ended
//   --clock-log FILE  while the session runs, every 50 ms a line "<monotonic ms>
//                   <session ms>", so that two sides' clocks can be compared
//   --loop-probe    from a second after the session started until the end, a
//                   timer due every 5 ms; at the end "loop-late-max <ms>": the
//                   most any due timer of the loop (the game's ticks among
//                   them) waited, what a flood would stall
//   --relay-only    through a lobby: ICE without host candidates, so that the
//                   path goes through the TURN relay even on one machine
//   --ice-local ADDR  through a lobby: host candidates on this address alone
//                   (repeatable; "127.0.0.1", "::1" for loopback tests)
// It prints the game's own lines ("invite code: ...", "connected: ...") and
// "started", "ended: <how>", "failed: <why>"; an onlooker (--watch, no window)
// prints "watching" and "ended: <how>", and with --final dumps its game where
// it stopped.
#include "app/assemblies.h"
#include "lobby/code.h"
#include "model/tables.h"
#include "realtime/clock.h"
#include "script/script.h"
#include "view/fonts.h"
#include "view/window.h"

#include "support/net_probe.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace mofuron;

namespace {

// A headless onlooker: the lobby's lines applied to its game, its record
// written, and at the end its game dumped.
int Watch(QApplication& app, const QString& lobbyAt, const QString& code, const QString& record,
          const QString& final, const QString& version) {
    ui::WatchOptions o;
    o.lobby = lobbyAt;
    o.code = code;
    if (const auto canonical = lobby::NormalizeCode(code.toStdString()))
        o.code = QString::fromStdString(*canonical);
    o.record = QFile::encodeName(record).toStdString();
    o.version = version;
    QString error;
    ui::WatchDriver driver(o, error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    int status = 0;
    QObject::connect(&driver, &ui::WatchDriver::watching, &app, [] {
        std::printf("watching\n");
        std::fflush(stdout);
    });
    QObject::connect(&driver, &ui::WatchDriver::ended, &app, [&app](const QString& how) {
        std::printf("ended: %s\n", qPrintable(how));
        std::fflush(stdout);
        app.quit();
    });
    QObject::connect(&driver, &ui::WatchDriver::failed, &app, [&app, &status](const QString& why) {
        std::printf("failed: %s\n", qPrintable(why));
        std::fflush(stdout);
        status = 1;
        app.quit();
    });
    app.exec();
    driver.finish();
    const net::Onlooker& w = driver.onlooker();
    std::printf("position %lld agreed %lld\n", static_cast<long long>(w.position()),
                static_cast<long long>(w.agreed()));
    if (!final.isEmpty()) {
        std::ofstream out(final.toStdString());
        out << script::Dump(driver.form(), w.position()) << '\n';
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser p;
    const QCommandLineOption host("host"), join("join", "", "a"), port("port", "", "p"),
        bind("bind", "", "a"), record("record", "", "f"), states("record-states"),
        script("script", "", "f"), final("final", "", "f"), stay("stay-ms", "", "n"),
        clockLog("clock-log", "", "f"), loopProbe("loop-probe"), lobbyAt("lobby", "", "a"),
        watch("watch", "", "c"), relayOnly("relay-only"), iceLocal("ice-local", "", "a");
    for (const auto* o : {&host, &join, &port, &bind, &record, &states, &script, &final, &stay,
                          &clockLog, &loopProbe, &lobbyAt, &watch, &relayOnly, &iceLocal})
        p.addOption(*o);
    p.process(app);
    const QString version = qEnvironmentVariable("MOFURON_NET_VERSION", QStringLiteral("test"));
    if (p.isSet(watch))
        return Watch(app, p.value(lobbyAt), p.value(watch), p.value(record), p.value(final),
                     version);
    ui::NetOptions o;
    o.mode = p.isSet(host) ? ui::NetOptions::Mode::Host : ui::NetOptions::Mode::Join;
    o.address = p.value(join);
    if (const auto code = lobby::NormalizeCode(o.address.toStdString())) {
        o.code = QString::fromStdString(*code);
        o.address.clear();
    }
    if (o.mode == ui::NetOptions::Mode::Host || !o.code.isEmpty())
        o.lobby = p.value(lobbyAt);
    o.relayOnly = p.isSet(relayOnly);
    for (const QString& a : p.values(iceLocal))
        o.iceLocal.push_back(a.toStdString());
    o.bind = p.value(bind);
    if (p.isSet(port))
        o.port = static_cast<uint16_t>(p.value(port).toUInt());
    o.record = QFile::encodeName(p.value(record)).toStdString();
    o.recordStates = p.isSet(states);
    o.version = version;
    QString error;
    ui::NetworkGame game(o, error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    std::vector<std::string> lines;
    if (p.isSet(script)) {
        std::ifstream in(p.value(script).toStdString());
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
    }
    QObject::connect(&game.driver(), &ui::NetworkDriver::started, &game.driver(), [&] {
        std::printf("started\n");
        std::fflush(stdout);
        for (const std::string& l : lines) {
            std::istringstream fields(l);
            long long at = 0;
            std::string what, arg;
            fields >> at >> what >> arg;
            QTimer::singleShot(static_cast<int>(at), &game.driver(), [&game, what, arg] {
                if (what == "down") {
                    game.driver().keyDown(std::stoi(arg));
                } else if (what == "up") {
                    game.driver().keyUp(std::stoi(arg));
                } else if (what == "click") {
                    ItemId id{};
                    if (FindItem(arg, id))
                        game.driver().click(id);
                } else if (what == "leave") {
                    game.driver().leaveAndQuit();
                } else if (what == "diverge") {
                    net::SessionProbe::Diverge(game.driver().session(),
                                               [](Form1& f) { f.Score_1P.Caption = Str(9); });
                }
            });
        }
    });
    std::ofstream clocks;
    QTimer clockTimer;
    if (p.isSet(clockLog)) {
        clocks.open(p.value(clockLog).toStdString());
        clockTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&clockTimer, &QTimer::timeout, &game.driver(), [&] {
            if (game.driver().session().phase() != net::Session::Phase::Running)
                return;
            const int64_t mono = ui::SteadyMs();
            clocks << mono << ' ' << game.driver().session().Now(mono) << '\n';
        });
        clockTimer.start(50);
    }
    QTimer probe;
    int64_t lastProbeNs = 0, lateMaxNs = 0;
    if (p.isSet(loopProbe)) {
        constexpr int64_t kProbeMs = 5;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, &game.driver(), [&] {
            const int64_t now = ui::SteadyNs();
            if (lastProbeNs != 0)
                lateMaxNs = std::max(lateMaxNs, now - lastProbeNs - kProbeMs * 1'000'000);
            lastProbeNs = now;
        });
        QObject::connect(&game.driver(), &ui::NetworkDriver::started, &probe, [&probe] {
            QTimer::singleShot(1000, &probe, [&probe] { probe.start(static_cast<int>(kProbeMs)); });
        });
    }
    const int stayMs = p.isSet(stay) ? p.value(stay).toInt() : 1000;
    QObject::connect(
        &game.driver(), &ui::NetworkDriver::ended, &game.driver(), [&](const QString& how) {
            std::printf("ended: %s\n", qPrintable(how));
            std::fflush(stdout);
            QTimer::singleShot(stayMs, &game.driver(), [&game] { game.window().close(); });
        });
    QObject::connect(&game.driver(), &ui::NetworkDriver::refused, &game.driver(),
                     [&](const QString& why) {
                         std::printf("%s\n", qPrintable(why));
                         std::fflush(stdout);
                         game.window().close();
                     });
    QObject::connect(&game.driver(), &ui::NetworkDriver::failed, &game.driver(),
                     [&](const QString& why) {
                         std::printf("failed: %s\n", qPrintable(why));
                         std::fflush(stdout);
                         game.window().close();
                     });
    QObject::connect(&game.window(), &QObject::destroyed, &app, [] {});
    game.window().show();
    app.exec();
    game.finish();
    const net::Session& s = game.driver().session();
    std::printf("phase %d reason %d: %s\n", static_cast<int>(s.phase()),
                static_cast<int>(s.reason()), s.endText().c_str());
    std::printf("corrections %lld resimulated-ms %lld waits %lld rtt %lld sent %llu received "
                "%llu\n",
                static_cast<long long>(s.stats().corrections),
                static_cast<long long>(s.stats().resimulatedMs),
                static_cast<long long>(s.stats().waits), static_cast<long long>(s.roundTrip()),
                static_cast<unsigned long long>(game.driver().linkStats().bytesOut),
                static_cast<unsigned long long>(game.driver().linkStats().bytesIn));
    if (p.isSet(loopProbe))
        std::printf("loop-late-max %.1f\n", static_cast<double>(lateMaxNs) / 1e6);
    if (p.isSet(final)) {
        std::ofstream out(p.value(final).toStdString());
        out << script::Dump(s.agreed(), s.agreedTime()) << '\n';
    }
    return 0;
}
