// The game: the command line, the load event, then the window, then the event loop.
#include "model/form.h"
#include "sim/script.h"
#include "ui/driver.h"
#include "ui/fonts.h"
#include "ui/input.h"
#include "ui/menus.h"
#include "ui/pads.h"
#include "ui/record.h"
#include "ui/replay.h"
#include "ui/session.h"
#include "ui/window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>

#include <cstdio>
#include <memory>

namespace {

struct Options {
    QCommandLineOption record{QStringLiteral("record"),
                              QStringLiteral("Write a recording of the game to <file> as it is "
                                             "played."),
                              QStringLiteral("file")};
    QCommandLineOption recordStates{QStringLiteral("record-states"),
                                    QStringLiteral("With --record: follow every line with the "
                                                   "state it led to, as a comment.")};
    QCommandLineOption replay{
        QStringLiteral("replay"),
        QStringLiteral("Play the recording <file> back: Space pauses, Left "
                       "and Right seek 5 s, PageUp and PageDown 1 min, Up and "
                       "Down change the speed, End goes to the end, "
                       "Home restarts."),
        QStringLiteral("file")};
};

void DescribeOptions(QCommandLineParser& parser, const Options& o) {
    parser.setApplicationDescription(QStringLiteral("モフロン! a real-time arcade game"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(o.record);
    parser.addOption(o.recordStates);
    parser.addOption(o.replay);
}

void NameTheProgram() {
    QCoreApplication::setApplicationName(QStringLiteral("mofuron"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MOFURON_VERSION));
}

void Say(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv) {
    const Options options;
    if (!mofuron::ui::DisplayAvailable(argc, argv)) {
        // --help and --version still answer; anything else needs a window.
        QCoreApplication core(argc, argv);
        NameTheProgram();
        QCommandLineParser parser;
        DescribeOptions(parser, options);
        parser.process(core);
        Say(QStringLiteral("mofuron: no display found (neither DISPLAY nor WAYLAND_DISPLAY is "
                           "set); start it in a desktop session, or play headless with "
                           "mofuron-sim (see the README)"));
        return 1;
    }
    // Whole-number scaling only: a 1.5 screen draws the scene at 2, never blurred.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
    QApplication app(argc, argv);
    NameTheProgram();
    QCommandLineParser parser;
    DescribeOptions(parser, options);
    parser.process(app);
    const bool replaying = parser.isSet(options.replay);
    if (replaying && parser.isSet(options.record)) {
        Say(QStringLiteral("mofuron: --record and --replay cannot go together"));
        return 2;
    }
    // A desktop logging out or Ctrl+C in a terminal closes the window like its
    // close button; a signal that comes before the window is there is seen once
    // the event loop runs.
    mofuron::ui::TerminationSignals terminations;

    mofuron::sim::Script script;
    if (replaying) {
        std::string error, warning;
        if (!mofuron::ui::LoadReplay(QFile::encodeName(parser.value(options.replay)).toStdString(),
                                     script, error, warning)) {
            Say(QString::fromStdString(error));
            return 2;
        }
        if (!warning.empty())
            Say(QString::fromStdString(warning));
    }

    // Desktops find the menu entry, and through it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(MOFURON_APP_ID));
    mofuron::ui::UseGameFonts(app);
    mofuron::ui::UseGameStyle(app);

    if (replaying) {
        // The replay runs a game of its own; the window only shows it.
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
        QObject::connect(&terminations, &mofuron::ui::TerminationSignals::received, &window,
                         [&window] { window.close(); });
        window.centreOnScreen();
        window.show();
        return app.exec();
    }

    mofuron::Form1 form;
    mofuron::ui::GameDriver driver(form);
    std::unique_ptr<mofuron::ui::Recorder> recorder;
    driver.start();
    if (parser.isSet(options.record)) {
        QString error;
        recorder = mofuron::ui::Recorder::Open(parser.value(options.record),
                                               parser.isSet(options.recordStates), driver, error);
        if (!recorder) {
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
    QObject::connect(
        &window, &mofuron::ui::GameWindow::firstFrameShown, &window, [&pads, &driver, &bridge] {
            if (!pads)
                pads = std::make_unique<mofuron::ui::Pads>(
                    driver, bridge, nullptr, nullptr, mofuron::ui::Pads::SdlLoad::OnFirstJoystick);
        });
    QObject::connect(&terminations, &mofuron::ui::TerminationSignals::received, &window,
                     [&window] { window.close(); });
    window.centreOnScreen();
    window.show();
    const int status = app.exec();
    pads.reset();
    return status;
}
