// The game: the command line chooses a mode (a local game, a network game, an
// onlooker's or a replay), whose assembly puts the game in its window; then the
// event loop.
#include "app/app.h"
#include "app/assemblies.h"
#include "app/joindialog.h"
#include "lobby/code.h"

#include <QApplication>

#include <cstdio>
#include <string>

namespace {

using namespace mofuron::ui;

int Replay(GameApp& app, const std::string& path) {
    mofuron::script::Script script;
    std::string error, warning;
    if (!LoadReplay(path, script, error, warning, &TerminationRequested)) {
        if (TerminationRequested())
            return 0;
        ReportFailure(error);
        return 2;
    }
    if (!warning.empty())
        std::fprintf(stderr, "%s\n", warning.c_str());
    ReplayGame game(script);
    return Play(app, game.window());
}

int Network(GameApp& app, const GameOptions& options) {
    NetOptions net;
    net.mode = options.host ? NetOptions::Mode::Host : NetOptions::Mode::Join;
    net.bind = QString::fromStdString(options.bind);
    net.port = options.port.value_or(net.port);
    net.record = options.record;
    net.recordStates = options.recordStates;
    net.version = QCoreApplication::applicationVersion();
    const QString lobbyAt = QString::fromStdString(options.lobby);
    QString address = QString::fromStdString(options.join);
    bool ask = options.joinDialog;
    QString problem; // why the last join came to nothing
    // A failed join may be tried again: the dialog comes back with what failed.
    for (;;) {
        if (ask) {
            JoinDialog dialog(address.isEmpty() ? LastJoinAddress() : address, problem, lobbyAt);
            if (dialog.exec() != QDialog::Accepted)
                return 0;
            address = dialog.address();
            // A code is good for one join: only an address is worth offering again.
            if (!mofuron::lobby::IsInviteCode(address.toStdString()))
                RememberJoinAddress(address);
        }
        // A code goes through the lobby; an address is joined directly, and a
        // host registers at the lobby when there is one.
        const std::optional<std::string> code =
            mofuron::lobby::NormalizeCode(address.toStdString());
        net.code = code ? QString::fromStdString(*code) : QString();
        net.address = code ? QString() : address;
        net.lobby = options.host || code ? lobbyAt : QString();
        QString error;
        NetworkGame game(net, error);
        if (!error.isEmpty()) {
            ReportFailure(error.toStdString());
            return 2;
        }
        const int status = Play(app, game.window());
        game.finish();
        if (!game.retryJoin())
            return status;
        ask = true;
        problem = game.driver().netStatus().how;
    }
}

int Watch(GameApp& app, const GameOptions& options) {
    WatchOptions watch;
    watch.lobby = QString::fromStdString(options.lobby);
    watch.code = QString::fromStdString(options.watch);
    watch.record = options.record;
    watch.version = QCoreApplication::applicationVersion();
    QString error;
    WatchGame game(watch, error);
    if (!error.isEmpty()) {
        ReportFailure(error.toStdString());
        return 2;
    }
    const int status = Play(app, game.window());
    game.finish();
    return status;
}

int Local(GameApp& app, const GameOptions& options) {
    LocalGame game;
    std::string error;
    LocalGame::Options o;
    o.record = options.record;
    o.recordStates = options.recordStates;
    if (!game.start(o, error)) {
        if (TerminationRequested())
            return 0;
        ReportFailure(error);
        return 2;
    }
    return Play(app, game.window());
}

} // namespace

int main(int argc, char** argv) {
    GameApp app(argc, argv);
    if (!app.ready())
        return app.status();
    const GameOptions& options = app.options();
    if (!options.replay.empty())
        return Replay(app, options.replay);
    if (!options.watch.empty())
        return Watch(app, options);
    if (options.host || !options.join.empty() || options.joinDialog)
        return Network(app, options);
    return Local(app, options);
}
