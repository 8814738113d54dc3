// The game: the command line, the load event, then the window, then the event loop.
#include "app/app.h"
#include "input/bridge.h"
#include "input/pads.h"
#include "model/form.h"
#include "netplay/netgame.h"
#include "realtime/driver.h"
#include "recording/recorder.h"
#include "recording/replay.h"
#include "script/script.h"
#include "view/menus.h"
#include "view/window.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>

#include <cstdio>
#include <memory>
#include <string>

namespace {

void Say(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Plays a recording back; the replay runs a game of its own and the window only
// shows it.
int Replay(mofuron::ui::GameApp& app, const std::string& path) {
    mofuron::script::Script script;
    std::string error, warning;
    if (!mofuron::ui::LoadReplay(path, script, error, warning,
                                 &mofuron::ui::TerminationRequested)) {
        if (mofuron::ui::TerminationRequested())
            return 0;
        Say(error);
        return 2;
    }
    if (!warning.empty())
        Say(warning);
    mofuron::ui::ReplayPlayer player(script);
    // The quit item ends the replay; nothing else can be clicked.
    mofuron::ui::GameWindow window(player.form(), [&window](mofuron::ItemId id) {
        if (id == mofuron::ItemId::閉じる)
            window.close();
        return false;
    });
    window.menus()->showOnly(mofuron::ItemId::閉じる);
    player.showIn(window);
    player.start();
    app.closeOnTermination(window);
    window.centreOnScreen();
    window.show();
    return app.exec();
}

using namespace mofuron::ui;
int RunNetworkGame(mofuron::ui::GameApp& app, const mofuron::ui::NetOptions& options) {
    QString error;
    NetworkGame game(options, error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 2;
    }
    // Game controllers are not part of the first frame: they start after it.
    std::unique_ptr<Pads> pads;
    QObject::connect(&game.window(), &GameWindow::firstFrameShown, &game.window(), [&] {
        if (!pads)
            pads = std::make_unique<Pads>(game, nullptr, nullptr, Pads::SdlLoad::OnFirstJoystick);
    });
    app.closeOnTermination(game.window());
    game.window().centreOnScreen();
    game.window().show();
    const int status = app.exec();
    pads.reset();
    game.finish();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    mofuron::ui::GameApp app(argc, argv);
    if (!app.ready())
        return app.status();
    const mofuron::ui::GameOptions& options = app.options();
    if (!options.replay.empty())
        return Replay(app, options.replay);
    if (options.host || !options.join.empty() || options.joinDialog) {
        mofuron::ui::NetOptions net;
        net.mode = options.host ? mofuron::ui::NetOptions::Mode::Host
                                : mofuron::ui::NetOptions::Mode::Join;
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
        return RunNetworkGame(app, net);
    }

    mofuron::Form1 form;
    mofuron::ui::GameDriver driver(form);
    std::unique_ptr<mofuron::ui::Recorder> recorder;
    driver.start();
    if (!options.record.empty()) {
        mofuron::ui::Recorder::OpenError why{};
        std::string error;
        recorder =
            mofuron::ui::Recorder::Open(options.record, options.recordStates, driver, why, error);
        if (!recorder) {
            if (mofuron::ui::TerminationRequested())
                return 0;
            Say(error);
            return 2;
        }
    }

    mofuron::ui::GameWindow window(driver);
    mofuron::ui::InputBridge bridge(&window, driver);
    std::unique_ptr<mofuron::ui::Pads> pads;
    QObject::connect(window.menus(), &mofuron::ui::MenuBinder::menuOpening, &window,
                     [&bridge] { bridge.releaseAllKeys(); });
    // Game controllers are not part of the first frame: they start after it.
    QObject::connect(&window, &mofuron::ui::GameWindow::firstFrameShown, &window, [&pads, &bridge] {
        if (!pads)
            pads = std::make_unique<mofuron::ui::Pads>(bridge, nullptr, nullptr,
                                                       mofuron::ui::Pads::SdlLoad::OnFirstJoystick);
    });
    // A desktop logging out or Ctrl+C in a terminal closes the window like its
    // close button.
    app.closeOnTermination(window);
    window.centreOnScreen();
    window.show();
    const int status = app.exec();
    pads.reset();
    return status;
}
