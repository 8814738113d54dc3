// mofuron_window_bench: the game as players run it, set up the way the game's own
// main sets it up, with a probe that measures it from outside (see probe.h).
//   mofuron_window_bench [OPTIONS]      OPTIONS: the probe's comma list
#include "probe.h"

#include "model/form.h"
#include "ui/driver.h"
#include "ui/fonts.h"
#include "ui/input.h"
#include "ui/menus.h"
#include "ui/window.h"

#include <QApplication>

int main(int argc, char** argv) {
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("mofuron"));
    mofuron::ui::UseGameFonts(app);
    mofuron::ui::UseGameStyle(app);

    mofuron::Form1 form;
    mofuron::ui::GameDriver driver(form);
    // Watching from the first event on, as the game's own run would be.
    const QStringList args = QCoreApplication::arguments();
    mofuron::bench::Probe probe(driver, args.size() > 1 ? args[1] : QString());
    driver.start();

    mofuron::ui::GameWindow window(driver);
    mofuron::ui::InputBridge bridge(&window, driver);
    QObject::connect(window.menus(), &mofuron::ui::MenuBinder::menuOpening, &window,
                     [&bridge] { bridge.releaseAllKeys(); });
    window.centreOnScreen();
    window.show();
    return app.exec();
}
