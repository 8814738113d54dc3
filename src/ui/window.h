// The game window: menu bar, field and score panel, status bar. It shows Form1 and
// passes every click to the driver; it keeps no game state of its own.
#pragma once

// Hidden from moc, which cannot read the game's Japanese names.
#ifndef Q_MOC_RUN
#include "model/form.h"
#endif

#include <QMainWindow>

#include <string>

class QLabel;

namespace mofuron::ui {

class Canvas;
class GameDriver;
class MenuBinder;

// The client area below the menu bar.
inline constexpr int kClientWidth = 352;
inline constexpr int kClientHeight = static_cast<int>(Form1::ScaleHeight);

class GameWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit GameWindow(GameDriver& driver, QWidget* parent = nullptr);
    ~GameWindow() override;

    // Shows the model as it is now; runs after every batch of handlers. input: the
    // batch answered the player, whose change may wait for a tick due very soon.
    void refresh(bool input = false);

    // Places the window in the middle of its screen, where the platform lets a
    // program place its windows.
    void centreOnScreen();

    QWidget* client() const { return client_; }
    Canvas* canvas() const { return canvas_; }
    MenuBinder* menus() const { return menus_; }
    QLabel* statusPanel(int n) const { return n == 1 ? panel1_ : panel2_; }

  signals:
    // The first frame is on the screen: the time for what it does not show.
    void firstFrameShown();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    GameDriver& driver_;
    QWidget* client_;
    Canvas* canvas_;
    QLabel* panel1_;
    QLabel* panel2_;
    // What the panels show, as the model wrote it: compared at every batch
    // without converting.
    std::string shown1_, shown2_;
    MenuBinder* menus_;
};

} // namespace mofuron::ui
