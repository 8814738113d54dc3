// The menu bar, built from the model's menu tree. The model holds every caption,
// check mark and enabled state; the actions only show them and pass clicks on.
#pragma once

// moc cannot parse the game's Japanese names.
#ifndef Q_MOC_RUN
#include "model/form.h"
#include "model/tables.h"
#endif

#include <QObject>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QApplication;
class QMenu;
class QMenuBar;

namespace mofuron::ui {

// The platform's style, less two things of the menu bar's. Its keyboard mode:
// neither a lone Alt nor Esc out of an open menu leaves the bar holding the
// keyboard, so that while no menu is open every key reaches the game (the menus
// stay a click away). And the one picture it loads when it is made, the button
// for menus that do not fit, which this fixed window never shows: loading it
// would also load every image plugin Qt has.
void UseGameStyle(QApplication& app);

class MenuBinder : public QObject {
    Q_OBJECT
  public:
    // click runs an item's Click through the frame and says whether it ran.
    MenuBinder(QMenuBar* bar, const Form1& form, std::function<bool(ItemId)> click,
               QObject* parent = nullptr);

    // Shows the model's captions, check marks and enabled states.
    void sync();
    // Only shows the model from now on (a replay): every item greyed but keep and
    // the menus above it, which stay enabled; the check marks stay the model's.
    void showOnly(ItemId keep);
    // Greys an item whatever the model says (off), or lets the model say again.
    void holdOff(ItemId id, bool off);

    // The action of an item: a menu's own action for a menu, nullptr for the separator.
    QAction* action(ItemId id) const { return actions_[static_cast<size_t>(id)]; }
    QMenu* menu(ItemId id) const { return menus_[static_cast<size_t>(id)]; }

  signals:
    // A menu of the bar is about to open.
    void menuOpening();

  private:
    const Form1& form_;
    std::function<bool(ItemId)> click_;
    std::vector<QAction*> actions_;
    std::vector<QMenu*> menus_;
    // What each action shows, so that only changes reach Qt; empty: show afresh.
    std::vector<std::optional<MenuItem>> shown_;
    bool showOnly_ = false;
    std::vector<bool> kept_;    // with showOnly_: enabled whatever the model says, else greyed
    std::vector<bool> heldOff_; // greyed whatever the model says
};

} // namespace mofuron::ui
