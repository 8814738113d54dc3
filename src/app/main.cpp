// The game: the command line chooses a mode (a local game, a network game or a
// replay), whose assembly puts the game in its window; then the event loop.
#include "app/app.h"
#include "app/assemblies.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>

#include <cstdio>
#include <string>

namespace {

using namespace mofuron::ui;

void Say(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

int Replay(GameApp& app, const std::string& path) {
    mofuron::script::Script script;
    std::string error, warning;
    if (!LoadReplay(path, script, error, warning, &TerminationRequested)) {
        if (TerminationRequested())
            return 0;
        Say(error);
        return 2;
    }
    if (!warning.empty())
        Say(warning);
    ReplayGame game(script);
    return Play(app, game.window());
}

int Network(GameApp& app, const GameOptions& options) {
    NetOptions net;
    net.mode = options.host ? NetOptions::Mode::Host : NetOptions::Mode::Join;
    net.address = QString::fromStdString(options.join);
    if (options.joinDialog) {
        bool ok = false;
        net.address =
            QInputDialog::getText(nullptr, QStringLiteral("モフロン！"),
                                  QStringLiteral("Join a network game at (host or host:port):"),
                                  QLineEdit::Normal, QString(), &ok);
        if (!ok || net.address.trimmed().isEmpty())
            return 0;
        net.address = net.address.trimmed();
    }
    net.bind = QString::fromStdString(options.bind);
    net.port = options.port.value_or(net.port);
    net.record = options.record;
    net.recordStates = options.recordStates;
    net.version = QCoreApplication::applicationVersion();
    QString error;
    NetworkGame game(net, error);
    if (!error.isEmpty()) {
        Say(error.toStdString());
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
        Say(error);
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
    if (options.host || !options.join.empty() || options.joinDialog)
        return Network(app, options);
    return Local(app, options);
}
