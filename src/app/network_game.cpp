#include "app/assemblies.h"

#include "view/menus.h"

namespace mofuron::ui {

NetworkGame::NetworkGame(const NetOptions& options, QString& error, Screen::PadStart pads,
                         MsClock clock)
    : driver_(options, error, clock) {
    if (!error.isEmpty())
        return;
    // A menu item counts for the screen the player saw when the menu opened.
    screen_ = std::make_unique<Screen>(
        driver_.form(),
        [this](ItemId id) {
            const std::optional<uint16_t> seen = menuSeen_;
            menuSeen_.reset();
            return driver_.click(id, id == ItemId::説明終了 ? std::nullopt : seen);
        },
        [this](bool down, int code, int) {
            if (down)
                driver_.keyDown(code);
            else
                driver_.keyUp(code);
        },
        pads, clock);
    screen_->input().setNetworkSession([this] { return driver_.networkSession(); });
    GameWindow& w = screen_->window();
    QObject::connect(w.menus(), &MenuBinder::menuOpening, &w,
                     [this] { menuSeen_ = driver_.screen(); });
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
