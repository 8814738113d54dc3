// The game window: menu bar, field and score panel, status bar. It shows a Form1
// and passes every click on; it keeps no game state of its own.
#pragma once

// moc cannot parse the game's Japanese names.
#ifndef Q_MOC_RUN
#include "model/form.h"
#include "model/tables.h"
#endif

#include "view/geometry.h"

#include <QMainWindow>

#include <functional>
#include <string>

class QLabel;

namespace mofuron::ui {

class Canvas;
class FieldNotice;
class InfoLine;
class MenuBinder;

class GameWindow : public QMainWindow {
    Q_OBJECT
  public:
    // click runs an item's Click and says whether it ran.
    using Click = std::function<bool(ItemId)>;
    GameWindow(const Form1& form, Click click, QWidget* parent = nullptr);
    ~GameWindow() override;

    // Shows the model as it is now; runs after every batch of handlers.
    void refresh();

    // Places the window in the middle of its screen, where the platform lets a
    // program place its windows.
    void centreOnScreen();

    QWidget* client() const { return client_; }
    Canvas* canvas() const { return canvas_; }
    MenuBinder* menus() const { return menus_; }
    QLabel* statusPanel(int n) const { return n == 1 ? panel1_ : panel2_; }
    // A line of the window's own under the game's status bar (made on the first
    // call; the window grows by its height).
    InfoLine* infoLine();
    // A notice over the field (made on the first call).
    FieldNotice* notice();

  signals:
    // The first frame is on the screen: the time for what it does not show.
    void firstFrameShown();
    // The window is being closed: the program ends.
    void closing();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    const Form1& form_;
    Click click_;
    QWidget* client_;
    Canvas* canvas_;
    QLabel* panel1_;
    QLabel* panel2_;
    // What the panels show, as the model wrote it: compared at every batch
    // without converting.
    std::string shown1_, shown2_;
    MenuBinder* menus_;
    InfoLine* infoLine_ = nullptr;
    FieldNotice* notice_ = nullptr;
};

} // namespace mofuron::ui
