// The game: the command line, the load event, then the window, then the event loop.
#include "model/form.h"
#include "ui/driver.h"
#include "ui/fonts.h"
#include "ui/input.h"
#include "ui/menus.h"
#include "ui/session.h"
#include "ui/window.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

namespace {

void DescribeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral("モフロン! a real-time arcade game"));
    parser.addHelpOption();
    parser.addVersionOption();
}

void NameTheProgram() {
    QCoreApplication::setApplicationName(QStringLiteral("mofuron"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MOFURON_VERSION));
}

} // namespace

int main(int argc, char** argv) {
    if (!mofuron::ui::DisplayAvailable(argc, argv)) {
        // --help and --version still answer; anything else needs a window.
        QCoreApplication core(argc, argv);
        NameTheProgram();
        QCommandLineParser parser;
        DescribeOptions(parser);
        parser.process(core);
        std::fputs("mofuron: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                   "start it in a desktop session, or play headless with mofuron-sim "
                   "(see the README)\n",
                   stderr);
        return 1;
    }
    // Whole-number scaling only: a 1.5 screen draws the scene at 2, never blurred.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
    QApplication app(argc, argv);
    NameTheProgram();
    QCommandLineParser parser;
    DescribeOptions(parser);
    parser.process(app);
    // Desktops find the menu entry, and through it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("mofuron"));
    mofuron::ui::UseGameFonts(app);

    mofuron::Form1 form;
    mofuron::ui::GameDriver driver(form);
    driver.start();

    mofuron::ui::GameWindow window(driver);
    mofuron::ui::InputBridge bridge(&window, driver);
    QObject::connect(window.menus(), &mofuron::ui::MenuBinder::menuOpening, &window,
                     [&bridge] { bridge.releaseAllKeys(); });
    // A desktop logging out or Ctrl+C in a terminal closes the window like its
    // close button.
    mofuron::ui::TerminationSignals terminations;
    QObject::connect(&terminations, &mofuron::ui::TerminationSignals::received, &window,
                     [&window] { window.close(); });
    window.centreOnScreen();
    window.show();
    return app.exec();
}
