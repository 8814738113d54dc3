/*
 * Builds a menu bar from the table Menus() and keeps its actions in step with the MenuItem fields
 * of a Form1. The constructor makes the menus and actions once. After that sync() copies what
 * changed, comparing the model with the copy in shown_. A triggered action goes to the click
 * callback and is followed by a sync. The per-item vectors are indexed both by table position and
 * by ItemId, so entry n of the table must have the id n.
 */
#include "view/menus.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>

namespace mofuron::ui {

namespace {

class GameStyle final : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // Zero turns the hint off; other hints keep the answer of the base style.
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override {
        // An empty icon is returned before the base style is asked, so it has nothing to load for
        // these two.
        if (icon == SP_ToolBarHorizontalExtensionButton ||
            icon == SP_ToolBarVerticalExtensionButton)
            return {};
        return QProxyStyle::standardIcon(icon, option, widget);
    }
};

} // namespace

void UseGameStyle(QApplication& app) {
    // The application takes ownership of the style, so nothing here deletes it.
    app.setStyle(new GameStyle);
}

MenuBinder::MenuBinder(QMenuBar* bar, const Form1& form, std::function<bool(ItemId)> click,
                       QObject* parent)
    : QObject(parent), form_(form), click_(std::move(click)), actions_(Menus().size(), nullptr),
      menus_(Menus().size(), nullptr), shown_(Menus().size()), kept_(Menus().size()),
      heldOff_(Menus().size()) {
    const auto entries = Menus();
    auto hasChildren = [&](size_t i) {
        for (size_t k = i + 1; k < entries.size(); ++k) {
            if (entries[k].parent == entries[i].id)
                return true;
        }
        return false;
    };
    // The table lists parents before their children, in display order.
    for (size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& e = entries[i];
        const QString caption = QString::fromStdString((form.*e.item).Caption);
        // A parent's menu must already be in menus_ here, hence the table order. Separators and
        // items without children use parentMenu unchecked, so they need a parent; a top-level
        // entry needs children.
        QMenu* parentMenu = e.parent ? menus_[static_cast<size_t>(*e.parent)] : nullptr;
        if (e.separator) {
            parentMenu->addSeparator();
            continue;
        }
        if (hasChildren(i)) {
            QMenu* m = parentMenu ? parentMenu->addMenu(caption) : bar->addMenu(caption);
            if (!parentMenu) {
                connect(m, &QMenu::aboutToShow, this, &MenuBinder::menuOpening);
            }
            menus_[i] = m;
            actions_[i] = m->menuAction();
            continue;
        }
        QAction* a = parentMenu->addAction(caption);
        const ItemId id = e.id;
        connect(a, &QAction::triggered, this, [this, id] {
            // Without the reset, sync would skip an item whose model fields did not change and
            // leave Qt's own toggle showing.
            click_(id);
            // Qt may have toggled the mark by itself; the model says what it is.
            shown_[static_cast<size_t>(id)].reset();
            sync();
        });
        actions_[i] = a;
    }
    sync();
}

void MenuBinder::sync() {
    for (const MenuEntry& e : Menus()) {
        QAction* a = actions_[static_cast<size_t>(e.id)];
        if (!a)
            continue;
        const MenuItem& item = form_.*e.item;
        std::optional<MenuItem>& shown = shown_[static_cast<size_t>(e.id)];
        if (shown && shown->Caption == item.Caption && shown->Enabled == item.Enabled &&
            shown->Checked == item.Checked)
            continue;
        a->setText(QString::fromStdString(item.Caption));
        const size_t i = static_cast<size_t>(e.id);
        // heldOff_ beats everything, even an item kept by showOnly; next comes kept_, and the
        // model's Enabled counts only outside showOnly.
        a->setEnabled(!heldOff_[i] && (showOnly_ ? kept_[i] : item.Enabled == True));
        if (!a->menu()) {
            // Only a marked item is checkable, so it shows a check mark and the
            // others show nothing (no empty boxes, no radio bullets).
            const bool checked = item.Checked == True;
            a->setCheckable(checked);
            a->setChecked(checked);
        }
        shown = item;
    }
}

void MenuBinder::holdOff(ItemId id, bool off) {
    const size_t i = static_cast<size_t>(id);
    if (heldOff_[i] == off)
        return;
    // sync compares model fields only and would not notice this flag, so the item's remembered
    // copy is dropped.
    heldOff_[i] = off;
    shown_[i].reset();
    sync();
}

void MenuBinder::showOnly(ItemId keep) {
    showOnly_ = true;
    // Climbs from the item to its top-level menu, whose parent is empty and ends the loop; a
    // greyed menu on the way would make the item unreachable.
    for (std::optional<ItemId> id = keep; id;) {
        kept_[static_cast<size_t>(*id)] = true;
        id = Menus()[static_cast<size_t>(*id)].parent;
    }
    for (auto& shown : shown_)
        shown.reset();
    sync();
}

} // namespace mofuron::ui
