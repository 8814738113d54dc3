// A line of text under the status bar, with a button that copies what it
// offers: the network game's state and the addresses to give a friend.
#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace mofuron::ui {

class InfoLine : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 22;

    explicit InfoLine(QWidget* parent = nullptr);

    // Shown at once (a repaint now, not at the next batch of the window system).
    void say(const QString& text, const QString& tip = {});
    // What the copy button (and Ctrl+C) put on the clipboard; none hides it.
    void offerCopy(const QString& text);

    QLabel* label() const { return label_; }
    QToolButton* copyButton() const { return copy_; }

  private:
    void copyNow();

    QLabel* label_;
    QToolButton* copy_;
    QString copyText_;
    QTimer copied_; // "copied" stays this long
};

} // namespace mofuron::ui
