// mofuron_window_bench: the game as players run it, set up the way the game's own
// main sets it up, with a probe that measures it from outside (see probe.h).
//   mofuron_window_bench [OPTIONS]      OPTIONS: the probe's comma list
#include "probe.h"

#include "model/form.h"
#include "ui/app.h"
#include "ui/driver.h"
#include "ui/input.h"
#include "ui/menus.h"
#include "ui/window.h"

#include <QApplication>

int main(int argc, char** argv) {
    mofuron::ui::GameApp app(argc, argv, mofuron::ui::GameApp::Arguments::Callers);
    if (!app.ready())
        return app.status();

    mofuron::Form1 form;
    mofuron::ui::GameDriver driver(form);
    // Watching from the first event on, as the game's own run would be.
    mofuron::bench::Probe probe(driver, argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    driver.start();

    mofuron::ui::GameWindow window(driver);
    mofuron::ui::InputBridge bridge(&window, driver);
    QObject::connect(window.menus(), &mofuron::ui::MenuBinder::menuOpening, &window,
                     [&bridge] { bridge.releaseAllKeys(); });
    app.closeOnTermination(window);
    window.centreOnScreen();
    window.show();
    return app.exec();
}
