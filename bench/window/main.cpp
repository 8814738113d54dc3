// mofuron_window_bench: the game as players run it, set up the way the game's own
// main sets it up, with a probe that measures it from outside (see probe.h).
//   mofuron_window_bench [OPTIONS]      OPTIONS: the probe's comma list, and
//                                       record=FILE to record as --record does
#include "probe.h"

#include "app/app.h"
#include "app/assemblies.h"

#include <QApplication>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    mofuron::ui::GameApp app(argc, argv, mofuron::ui::GameApp::Arguments::Callers);
    if (!app.ready())
        return app.status();

    mofuron::ui::LocalGame game;
    // Watching from the first event on, as the game's own run would be.
    const QString options = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    mofuron::bench::Probe probe(game.driver(), options);
    mofuron::ui::LocalGame::Options o;
    for (const QString& part : options.split(QLatin1Char(',')))
        if (part.startsWith(QLatin1String("record=")))
            o.record = part.mid(7).toStdString();
    std::string error;
    if (!game.start(o, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    return mofuron::ui::Play(app, game.window());
}
