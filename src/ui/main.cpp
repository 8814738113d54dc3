// The game: the command line, the load event, then the window, then the event loop.
#include "model/form.h"
#include "sim/script.h"
#include "ui/app.h"
#include "ui/driver.h"
#include "ui/input.h"
#include "ui/menus.h"
#include "ui/pads.h"
#include "ui/record.h"
#include "ui/replay.h"
#include "ui/window.h"

#include <QApplication>

#include <cstdio>
#include <memory>

namespace {

void Say(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv) {
    mofuron::ui::GameApp app(argc, argv);
    if (!app.ready())
        return app.status();
    const mofuron::ui::GameOptions& options = app.options();
    const bool replaying = !options.replay.empty();

    mofuron::sim::Script script;
    if (replaying) {
        QString error, warning;
        if (!mofuron::ui::LoadReplay(QString::fromLocal8Bit(options.replay), script, error,
                                     warning)) {
            if (mofuron::ui::TerminationRequested())
                return 0;
            Say(error);
            return 2;
        }
        if (!warning.isEmpty())
            Say(warning);
    }

    mofuron::Form1 form;
    mofuron::ui::GameDriver driver(form);
    std::unique_ptr<mofuron::ui::Recorder> recorder;
    if (!replaying) {
        driver.start();
        if (!options.record.empty()) {
            QString error;
            recorder = mofuron::ui::Recorder::Open(QString::fromLocal8Bit(options.record),
                                                   options.recordStates, driver, error);
            if (!recorder) {
                if (mofuron::ui::TerminationRequested())
                    return 0;
                Say(error);
                return 2;
            }
        }
    }

    mofuron::ui::GameWindow window(driver);
    std::unique_ptr<mofuron::ui::InputBridge> bridge;
    std::unique_ptr<mofuron::ui::ReplayPlayer> player;
    std::unique_ptr<mofuron::ui::Pads> pads;
    if (replaying) {
        player = std::make_unique<mofuron::ui::ReplayPlayer>(script, driver, window);
        player->start();
    } else {
        bridge = std::make_unique<mofuron::ui::InputBridge>(&window, driver);
        QObject::connect(window.menus(), &mofuron::ui::MenuBinder::menuOpening, &window,
                         [&bridge] { bridge->releaseAllKeys(); });
        // Game controllers are not part of the first frame: they start after it.
        QObject::connect(&window, &mofuron::ui::GameWindow::firstFrameShown, &window,
                         [&pads, &driver, &bridge] {
                             if (!pads)
                                 pads = std::make_unique<mofuron::ui::Pads>(
                                     driver, *bridge, nullptr, nullptr,
                                     mofuron::ui::Pads::SdlLoad::OnFirstJoystick);
                         });
    }
    // A desktop logging out or Ctrl+C in a terminal closes the window like its
    // close button.
    app.closeOnTermination(window);
    window.centreOnScreen();
    window.show();
    const int status = app.exec();
    player.reset();
    pads.reset();
    bridge.reset();
    return status;
}
