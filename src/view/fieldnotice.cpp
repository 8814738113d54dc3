/*
 * Shows one question at a time as a framed box centred on the field, and hands the chosen button's
 * index to a callback. The constructor builds the box hidden; ask() swaps in new text and buttons,
 * sizes and shows it. Clicks and both shortcuts meet in press(), which closes the box through
 * dismiss() before it runs the callback. A set answer_ marks a question as open.
 */
#include "view/fieldnotice.h"

#include "view/fonts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

#include <utility>

namespace mofuron::ui {

namespace {

// The field: the left part of the client area, above the status bar.
constexpr int kFieldWidth = 232;
constexpr int kFieldHeight = 333;
constexpr int kMargin = 12;

} // namespace

FieldNotice::FieldNotice(QWidget* client)
    : QFrame(client), text_(new QLabel(this)), row_(new QWidget(this)),
      first_(new QShortcut(QKeySequence(Qt::Key_Return), client)),
      last_(new QShortcut(QKeySequence(Qt::Key_Escape), client)) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(2);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(255, 255, 240));
    p.setColor(QPalette::WindowText, QColor(0, 0, 64));
    setPalette(p);
    text_->setFont(DesignFont(face::MSUIGothic, 10));
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    text_->setTextFormat(Qt::PlainText);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(10);
    column->addWidget(text_);
    column->addWidget(row_);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(0, 0, 0, 0);
    for (QShortcut* s : {first_, last_}) {
        s->setContext(Qt::WindowShortcut);
        // Off until ask(), so that Enter and Esc are not taken from the window while no notice is
        // up.
        s->setEnabled(false);
    }
    connect(first_, &QShortcut::activated, this, [this] { press(0); });
    // Counted at the key press, since ask() changes the buttons: with three, Esc gives 2; with
    // one, 0, the same as Enter.
    connect(last_, &QShortcut::activated, this,
            [this] { press(static_cast<int>(buttons_.size()) - 1); });
    hide();
}

void FieldNotice::ask(const QString& text, const QStringList& buttons, Answer answer) {
    for (QPushButton* b : buttons_)
        delete b;
    buttons_.clear();
    text_->setText(text);
    for (int i = 0; i < buttons.size(); ++i) {
        auto* b = new QPushButton(buttons[i], row_);
        b->setFont(DesignFont(face::MSUIGothic, 9));
        // Keys stay with the window and the game.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, i] { press(i); });
        row_->layout()->addWidget(b);
        buttons_.push_back(b);
    }
    // A question still open is replaced, and its answer is never called.
    answer_ = std::move(answer);
    first_->setEnabled(true);
    last_->setEnabled(true);
    const int width = kFieldWidth - 2 * 10;
    setFixedWidth(width);
    layout()->activate();
    // The wrapped text's height for this width, and a little room for the
    // glyphs' ascent, which the label's measure leaves out.
    setFixedHeight(4 + (layout()->hasHeightForWidth() ? layout()->heightForWidth(width)
                                                      : sizeHint().height()));
    // The width is 232 - 20 = 212, so x is 10; a height of 133 gives y = 100.
    move((kFieldWidth - width) / 2, (kFieldHeight - height()) / 2);
    raise();
    show();
    repaint();
}

void FieldNotice::dismiss() {
    answer_ = nullptr;
    first_->setEnabled(false);
    last_->setEnabled(false);
    hide();
}

void FieldNotice::press(int n) {
    // With no buttons Esc arrives as -1 and stops here.
    if (!answer_ || n < 0 || n >= static_cast<int>(buttons_.size()))
        return;
    // Taken out first, because dismiss() clears answer_. Calling it last lets the callback ask()
    // again without the new notice being hidden.
    Answer answer = std::exchange(answer_, nullptr);
    dismiss();
    if (answer)
        answer(n);
}

} // namespace mofuron::ui
