// The game: the load event, then the window, then the event loop.
#include "model/form.h"
#include "ui/driver.h"
#include "ui/fonts.h"
#include "ui/input.h"
#include "ui/menus.h"
#include "ui/window.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Whole-number scaling only: a 1.5 screen draws the scene at 2, never blurred.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
    QApplication app(argc, argv);
    // Desktops find the menu entry, and through it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("mofuron"));
    mofuron::ui::UseGameFonts(app);
    mofuron::ui::UseMenuBarStyle(app);

    mofuron::Form1 form;
    mofuron::ui::GameDriver driver(form);
    driver.start();

    mofuron::ui::GameWindow window(driver);
    mofuron::ui::InputBridge bridge(&window, driver);
    QObject::connect(window.menus(), &mofuron::ui::MenuBinder::menuOpening, &window,
                     [&bridge] { bridge.releaseAllKeys(); });
    window.centreOnScreen();
    window.show();
    return app.exec();
}
