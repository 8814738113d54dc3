/*
 * Shows a match to an onlooker. The driver's changed signal leads to show(), which rewrites
 * window, status line and title, and a failure becomes a notice whose one button closes the
 * window. No click reaches the driver: the close item is handled here.
 */
#include "app/assemblies.h"

#include "view/fieldnotice.h"
#include "view/infoline.h"
#include "view/menus.h"

namespace mofuron::ui {

WatchGame::WatchGame(const WatchOptions& options, QString& error, MsClock clock)
    : driver_(options, error, std::move(clock)), window_(driver_.form(), [this](ItemId id) {
          if (id == ItemId::閉じる)
              window_.close();
          return false;
      }) {
    // Leaves the window unwired; the caller reports the error instead of showing it.
    if (!error.isEmpty())
        return;
    window_.menus()->showOnly(ItemId::閉じる);
    QObject::connect(&driver_, &WatchDriver::changed, &window_, [this] { show(); });
    QObject::connect(&driver_, &WatchDriver::failed, &window_, [this](const QString& why) {
        window_.notice()->ask(QStringLiteral("観戦できませんでした\n%1").arg(why),
                              {QStringLiteral("閉じる")}, [this](int) { window_.close(); });
    });
    show();
}

void WatchGame::show() {
    window_.refresh();
    const NetStatus s = driver_.netStatus();
    InfoLine* line = window_.infoLine();
    line->offerCopy(s.code);
    line->say(NetStatusText(s), s.code);
    const QString title = QStringLiteral("モフロン！ — ") + NetStatusWord(s.state);
    if (window_.windowTitle() != title)
        window_.setWindowTitle(title);
}

} // namespace mofuron::ui
