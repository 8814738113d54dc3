/*
 * Ties a network driver to its screen. Clicks and keys go to driver_; its signals come back either
 * as show(), which rewrites the window, status line and title, or as notices whose buttons call
 * the driver again. Three fields carry state between callbacks: menuSeen_ from a menu's opening to
 * the click, stopNotice_ while the notice of a stopped match is up, and retry_ from the failed
 * join's notice to main's loop once the window has closed.
 */
#include "app/assemblies.h"

#include "view/fieldnotice.h"
#include "view/infoline.h"
#include "view/menus.h"

namespace mofuron::ui {

NetworkGame::NetworkGame(const NetOptions& options, QString& error, Screen::PadStart pads,
                         MsClock clock)
    : driver_(options, error, clock) {
    // With an error set there is no screen at all, so the caller has to check error before it uses
    // the window.
    if (!error.isEmpty())
        return;
    // A menu item counts for the screen the player saw when the menu opened.
    screen_ = std::make_unique<Screen>(
        driver_.form(),
        [this](ItemId id) {
            // Taken and cleared at once, so one opening of a menu counts for one click. A click
            // that follows no menu passes nullopt.
            const std::optional<uint16_t> seen = menuSeen_;
            menuSeen_.reset();
            // In a session the computer takes no side: the window does not
            // offer it (and a pad's click does not start it either).
            if (id == ItemId::一人用 && driver_.networkSession())
                return false;
            // The item that ends the help is sent without the remembered screen, so it is not tied
            // to what was shown when the menu opened.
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
    QObject::connect(&driver_, &NetworkDriver::changed, &w, [this] { show(); });
    QObject::connect(&driver_, &NetworkDriver::quitRequested, &w, &GameWindow::close);

    FieldNotice* notice = w.notice();
    QObject::connect(&driver_, &NetworkDriver::started, notice, [this, notice] {
        stopNotice_ = false;
        notice->dismiss();
    });
    QObject::connect(
        &driver_, &NetworkDriver::matchStopped, notice, [this, notice](const QString& how) {
            const Form1& f = driver_.form();
            const NetStatus s = driver_.netStatus();
            // Set so that show() can take this notice down if the match is left by another way
            // than its button.
            stopNotice_ = true;
            notice->ask(QStringLiteral("%1\n試合はここで止まりました。\n\n1P  %2 - %3  2P\n(%4)")
                            .arg(how, QString::fromStdString(f.Score_1P.Caption),
                                 QString::fromStdString(f.Score_2P.Caption), SideText(s.host)),
                        {QStringLiteral("タイトルに戻る")}, [this](int) { driver_.backToTitle(); });
        });
    QObject::connect(&driver_, &NetworkDriver::joinAsked, notice,
                     [this, notice](const QString& address) {
                         // This question replaces whatever the notice said. Were the flag left
                         // set, the next show() could dismiss the question before it is answered.
                         stopNotice_ = false;
                         notice->ask(QStringLiteral("%1 が参加しようとしています。\n"
                                                    "今の試合をやめて対戦しますか？")
                                         .arg(address),
                                     {QStringLiteral("対戦する"), QStringLiteral("断る")},
                                     [this](int n) { driver_.answerJoin(n == 0); });
                     });
    QObject::connect(&driver_, &NetworkDriver::joinFailed, notice,
                     [this, notice, &w](const QString& why) {
                         stopNotice_ = false;
                         // A host whose room could not be made or used plays on alone.
                         if (driver_.netStatus().host) {
                             notice->ask(QStringLiteral("対戦を始められませんでした\n%1").arg(why),
                                         {QStringLiteral("ひとりで遊ぶ")}, [](int) {});
                             return;
                         }
                         notice->ask(QStringLiteral("参加できませんでした\n%1").arg(why),
                                     {QStringLiteral("もう一度"), QStringLiteral("ひとりで遊ぶ")},
                                     [this, &w](int n) {
                                         // Buttons are numbered from 0 in the order listed: 0
                                         // tries again, 1 stays in this window to play alone.
                                         if (n != 0)
                                             return;
                                         // Set before closing, because the close ends the event
                                         // loop and main then asks whether to bring the join
                                         // dialog back.
                                         retry_ = true;
                                         w.close();
                                     });
                     });
    // The first fill of status line and title; later ones wait for the driver's changed signal.
    show();
}

void NetworkGame::show() {
    GameWindow& w = screen_->window();
    w.refresh();
    const NetStatus s = driver_.netStatus();
    // Only a host still waiting for an opponent has an address to give. In other states both calls
    // below get an empty string.
    const bool offer = s.host && (s.state == NetStatus::State::Waiting || s.waitingAgain);
    InfoLine* line = w.infoLine();
    line->offerCopy(offer ? AddressesToGive(s) : QString());
    line->say(NetStatusText(s), offer ? AddressesToGive(s) : QString());
    // Greys nothing by itself in the driver: the click handler refuses the same item under the
    // same condition, which also covers pads.
    w.menus()->holdOff(ItemId::一人用, driver_.networkSession());
    // Back on the title by the quit item: the notice of the stopped match goes.
    if (stopNotice_ && !driver_.stopped()) {
        stopNotice_ = false;
        w.notice()->dismiss();
    }
    // The title stays short: window managers cut long ones.
    const QString title = QStringLiteral("モフロン！ — ") + NetStatusWord(s.state);
    if (w.windowTitle() != title)
        w.setWindowTitle(title);
}

} // namespace mofuron::ui
