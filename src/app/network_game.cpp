#include "app/assemblies.h"

namespace mofuron::ui {

NetworkGame::NetworkGame(const NetOptions& options, QString& error, Screen::PadStart pads,
                         MsClock clock)
    : driver_(options, error, clock) {
    if (!error.isEmpty())
        return;
    screen_ = std::make_unique<Screen>(
        driver_.form(), [this](ItemId id) { return driver_.click(id); },
        [this](bool down, int code, int) {
            if (down)
                driver_.keyDown(code);
            else
                driver_.keyUp(code);
        },
        pads, clock);
    screen_->input().setNetworkSession([this] { return driver_.networkSession(); });
    GameWindow& w = screen_->window();
    const auto show = [this, &w] {
        w.refresh();
        const QString title = QStringLiteral("モフロン！ — ") + driver_.status();
        if (w.windowTitle() != title)
            w.setWindowTitle(title);
    };
    QObject::connect(&driver_, &NetworkDriver::changed, &w, show);
    QObject::connect(&driver_, &NetworkDriver::quitRequested, &w, &GameWindow::close);
    show();
}

} // namespace mofuron::ui
