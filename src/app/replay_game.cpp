/*
 * Plays a script back in a window. The close item is the only one acted on, and the player starts
 * last, once its callback for refreshing window and title is in place.
 */
#include "app/assemblies.h"

#include "view/menus.h"

namespace mofuron::ui {

ReplayGame::ReplayGame(const script::Script& script, MsClock clock)
    : player_(script, std::move(clock)), window_(player_.form(), [this](ItemId id) {
          if (id == ItemId::閉じる)
              window_.close();
          return false;
      }) {
    window_.menus()->showOnly(ItemId::閉じる);
    player_.playIn(window_, [this] {
        window_.refresh();
        const QString title = player_.title();
        if (window_.windowTitle() != title)
            window_.setWindowTitle(title);
    });
    player_.start();
}

} // namespace mofuron::ui
