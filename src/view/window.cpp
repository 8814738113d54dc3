#include "view/window.h"

#include "view/canvas.h"
#include "view/fieldnotice.h"
#include "view/fonts.h"
#include "view/infoline.h"
#include "view/menus.h"
#include "view/x11.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include "art/art.h"
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace mofuron::ui {

namespace {

QLabel* StatusPanel(QWidget* bar, int left, int width) {
    auto* panel = new QLabel(bar);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    panel->setIndent(3);
    panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    panel->setFont(DesignFont(face::MSUIGothic, 9));
    panel->setGeometry(left, 2, width, bar->height() - 3);
    return panel;
}

} // namespace

GameWindow::GameWindow(const Form1& form, Click click, QWidget* parent)
    : QMainWindow(parent), form_(form), click_(std::move(click)), client_(new QWidget(this)),
      canvas_(new Canvas(form, client_)) {
    setWindowTitle(QStringLiteral("モフロン！"));
    // The icon is for the desktop, not for the first frame: it is decoded, in all
    // its sizes, once the first frame is painted.
    canvas_->installEventFilter(this);
    // A fixed window: no sizing border and no maximise box (on X11 the Motif hints
    // are set again once the native window exists, in showEvent).
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // Keys go to the window (and the game), never to a child.
    setFocusPolicy(Qt::StrongFocus);

    client_->setFixedSize(kClientWidth, kClientHeight);
    canvas_->move(0, 0);
    connect(canvas_, &Canvas::exitClicked, this, [this] { click_(ItemId::説明終了); });

    // The status bar: two inset panels of 253 and 96 pixels, no size grip.
    // Its top is the model's; it runs to the bottom of the client area.
    auto* status = new QWidget(client_);
    const int statusTop = static_cast<int>(form.StatusBar1.Top);
    status->setGeometry(0, statusTop, kClientWidth, kClientHeight - statusTop);
    panel1_ = StatusPanel(status, 0, 253);
    panel2_ = StatusPanel(status, 255, 96);

    // The menu bar lives in the window on every desktop.
    auto* bar = new QMenuBar(this);
    bar->setNativeMenuBar(false);
    setMenuBar(bar);
    menus_ = new MenuBinder(
        bar, form, [this](ItemId id) { return click_(id); }, this);
    // A menu may lead to a help page: its picture is decoded before the click.
    connect(menus_, &MenuBinder::menuOpening, canvas_, [this] { canvas_->prepareSoon(true); });

    setCentralWidget(client_);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    refresh();
}

GameWindow::~GameWindow() = default;

void GameWindow::refresh() {
    const Form1& f = form_;
    canvas_->refresh();
    menus_->sync();
    if (f.StatusBar1.Panel1 != shown1_) {
        shown1_ = f.StatusBar1.Panel1;
        panel1_->setText(QString::fromStdString(shown1_));
    }
    if (f.StatusBar1.Panel2 != shown2_) {
        shown2_ = f.StatusBar1.Panel2;
        panel2_->setText(QString::fromStdString(shown2_));
    }
}

InfoLine* GameWindow::infoLine() {
    if (!infoLine_) {
        client_->setFixedSize(kClientWidth, kClientHeight + InfoLine::kHeight);
        infoLine_ = new InfoLine(client_);
        infoLine_->setGeometry(0, kClientHeight, kClientWidth, InfoLine::kHeight);
        infoLine_->show();
        adjustSize();
    }
    return infoLine_;
}

FieldNotice* GameWindow::notice() {
    if (!notice_)
        notice_ = new FieldNotice(client_);
    return notice_;
}

void GameWindow::centreOnScreen() {
    adjustSize();
    const QScreen* s = screen();
    if (!s)
        return;
    const QRect avail = s->availableGeometry();
    const QSize size = frameGeometry().size();
    move(avail.left() + (avail.width() - size.width()) / 2,
         avail.top() + (avail.height() - size.height()) / 2);
}

bool GameWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == canvas_ && event->type() == QEvent::Paint) {
        canvas_->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            setWindowIcon(art::WindowIcon());
            canvas_->prepareSoon(false);
            emit firstFrameShown();
#ifdef __GLIBC__
            // Handing the icon to the window system, and whatever starts after the
            // first frame, leave a few hundred kilobytes of freed blocks in the
            // heap; give them back.
            malloc_trim(0);
#endif
        });
    }
    return QMainWindow::eventFilter(watched, event);
}

void GameWindow::closeEvent(QCloseEvent* event) {
    // Closing the window ends the program at once; no handler runs for it.
    event->accept();
    emit closing();
    QCoreApplication::exit(0);
}

void GameWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Qt has made the native window and set its hints; the window is not mapped yet.
    OfferNoResizing(windowHandle());
}

void GameWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // A decoration may still offer to maximise the window; it keeps its size.
    constexpr Qt::WindowStates big = Qt::WindowMaximized | Qt::WindowFullScreen;
    if (windowState() & big) {
        QTimer::singleShot(0, this, [this, big] { setWindowState(windowState() & ~big); });
    }
}

} // namespace mofuron::ui
