/*
 * Sets up a game played on this machine. start() runs the driver first, attaches a recorder if one
 * was asked for, and only then builds the screen and joins its window to the driver's signals.
 * Play() is the last step of each mode chosen in main: it shows the window and runs the event
 * loop.
 */
#include "app/assemblies.h"

#include "app/app.h"

#include <utility>

namespace mofuron::ui {

// The sink keeps a reference, so the driver must outlive the screen that holds it.
KeyFeed::Sink DriverKeys(GameDriver& driver) {
    return [&driver](bool down, int code, int shift) {
        if (down)
            driver.keyDown(code, shift);
        else
            driver.keyUp(code, shift);
    };
}

void ShowDriven(GameWindow& window, GameDriver& driver) {
    QObject::connect(&driver, &GameDriver::changed, &window, &GameWindow::refresh);
    QObject::connect(&driver, &GameDriver::ended, &window, &GameWindow::close);
    QObject::connect(&window, &GameWindow::closing, &driver, &GameDriver::end);
}

int Play(GameApp& app, GameWindow& window) {
    app.closeOnTermination(window);
    window.centreOnScreen();
    window.show();
    return app.exec();
}

// clock_ keeps a copy for the pads, which start() sets up later.
LocalGame::LocalGame(MsClock clock) : clock_(clock), driver_(form_, std::move(clock)) {}

bool LocalGame::start(const Options& options, std::string& error) {
    driver_.start();
    if (!options.record.empty()) {
        Recorder::OpenError why{};
        // On failure no screen has been made, so the caller must not ask for the window.
        recorder_ = Recorder::Open(options.record, options.recordStates, driver_, why, error);
        if (!recorder_)
            return false;
    }
    screen_ = std::make_unique<Screen>(
        form_, [this](ItemId id) { return driver_.click(id); }, DriverKeys(driver_), options.pads,
        clock_);
    ShowDriven(screen_->window(), driver_);
    return true;
}

} // namespace mofuron::ui
