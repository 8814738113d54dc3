// mofuron_window_bench: the game as players run it, set up the way the game's own
// main sets it up, with a probe that measures it from outside (see probe.h).
//   mofuron_window_bench [OPTIONS]      OPTIONS: the probe's comma list, and
//                                       record=FILE to record as --record does
#include "probe.h"

#include "app/app.h"
#include "input/bridge.h"
#include "model/form.h"
#include "realtime/driver.h"
#include "recording/recorder.h"
#include "view/menus.h"
#include "view/window.h"

#include <QApplication>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    mofuron::ui::GameApp app(argc, argv, mofuron::ui::GameApp::Arguments::Callers);
    if (!app.ready())
        return app.status();

    mofuron::Form1 form;
    mofuron::ui::GameDriver driver(form);
    // Watching from the first event on, as the game's own run would be.
    const QString options = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    mofuron::bench::Probe probe(driver, options);
    driver.start();
    std::unique_ptr<mofuron::ui::Recorder> recorder;
    for (const QString& part : options.split(QLatin1Char(','))) {
        if (!part.startsWith(QLatin1String("record=")))
            continue;
        mofuron::ui::Recorder::OpenError why{};
        std::string error;
        recorder =
            mofuron::ui::Recorder::Open(part.mid(7).toStdString(), false, driver, why, error);
        if (!recorder) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
    }

    mofuron::ui::GameWindow window(driver);
    mofuron::ui::InputBridge bridge(&window, driver);
    QObject::connect(window.menus(), &mofuron::ui::MenuBinder::menuOpening, &window,
                     [&bridge] { bridge.releaseAllKeys(); });
    app.closeOnTermination(window);
    window.centreOnScreen();
    window.show();
    return app.exec();
}
