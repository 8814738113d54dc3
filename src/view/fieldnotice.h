// A notice over the field that the player answers with a button: how a network
// session ended, a player knocking, a join that failed. Enter takes the first
// button and Esc the last; the window keeps the keyboard.
#pragma once

#include <QFrame>
#include <QStringList>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QShortcut;

namespace mofuron::ui {

class FieldNotice : public QFrame {
    Q_OBJECT
  public:
    // answer gets the index of the button pressed; the notice is gone by then.
    using Answer = std::function<void(int)>;

    // Over the field of window's client area.
    explicit FieldNotice(QWidget* client);

    void ask(const QString& text, const QStringList& buttons, Answer answer);
    // Takes the notice away without an answer.
    void dismiss();

    QLabel* text() const { return text_; }
    const std::vector<QPushButton*>& buttons() const { return buttons_; }
    // Presses button n, as a click on it does.
    void press(int n);

  private:
    QLabel* text_;
    QWidget* row_;
    std::vector<QPushButton*> buttons_;
    Answer answer_;
    QShortcut* first_;
    QShortcut* last_;
};

} // namespace mofuron::ui
