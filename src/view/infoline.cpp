#include "view/infoline.h"

#include "view/fonts.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

namespace mofuron::ui {

InfoLine::InfoLine(QWidget* parent)
    : QWidget(parent), label_(new QLabel(this)), copy_(new QToolButton(this)) {
    setFixedHeight(kHeight);
    label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label_->setLineWidth(1);
    label_->setIndent(3);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label_->setFont(DesignFont(face::MSUIGothic, 9));
    label_->setTextFormat(Qt::PlainText);
    copy_->setText(QStringLiteral("コピー"));
    copy_->setFont(DesignFont(face::MSUIGothic, 9));
    copy_->setToolTip(QStringLiteral("相手に伝える宛先をクリップボードへ (Ctrl+C)"));
    // Keys stay with the window and the game.
    copy_->setFocusPolicy(Qt::NoFocus);
    copy_->hide();
    copied_.setSingleShot(true);
    copied_.setInterval(1500);
    connect(copy_, &QToolButton::clicked, this, &InfoLine::copyNow);
    auto* shortcut = new QShortcut(QKeySequence::Copy, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &InfoLine::copyNow);
}

void InfoLine::say(const QString& text, const QString& tip) {
    const int width = parentWidget() ? parentWidget()->width() : this->width();
    const int button = copyText_.isEmpty() ? 0 : 52;
    setGeometry(0, y(), width, kHeight);
    copy_->setGeometry(width - button, 1, button, kHeight - 2);
    label_->setGeometry(0, 1, width - button - (button ? 2 : 0), kHeight - 2);
    // Cut to the line's width; the whole text is the tip.
    const QString shown =
        label_->fontMetrics().elidedText(text, Qt::ElideRight, label_->contentsRect().width() - 6);
    const QString fullTip = tip.isEmpty() ? (shown == text ? QString() : text) : tip;
    if (copied_.isActive())
        return; // says what the button did for a moment
    if (label_->text() == shown && label_->toolTip() == fullTip)
        return;
    label_->setText(shown);
    label_->setToolTip(fullTip);
    // Drawn now: some window systems (Wayland among them) would otherwise show
    // it only with the next thing they had to draw anyway.
    label_->repaint();
}

void InfoLine::offerCopy(const QString& text) {
    copyText_ = text;
    copy_->setVisible(!text.isEmpty());
}

void InfoLine::copyNow() {
    if (copyText_.isEmpty())
        return;
    QApplication::clipboard()->setText(copyText_);
    label_->setText(QStringLiteral("コピーしました: ") +
                    QString(copyText_).replace(QLatin1Char('\n'), QStringLiteral("  ")));
    label_->repaint();
    copied_.start();
}

} // namespace mofuron::ui
