#include "input/bridge.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace mofuron::ui {

// keys.h keeps Qt's key numbers without Qt; make sure they are Qt's.
static_assert(qtkey::Escape == Qt::Key_Escape && qtkey::Tab == Qt::Key_Tab &&
              qtkey::Backtab == Qt::Key_Backtab && qtkey::Backspace == Qt::Key_Backspace &&
              qtkey::Return == Qt::Key_Return && qtkey::Enter == Qt::Key_Enter &&
              qtkey::Insert == Qt::Key_Insert && qtkey::Delete == Qt::Key_Delete &&
              qtkey::Pause == Qt::Key_Pause && qtkey::Print == Qt::Key_Print &&
              qtkey::Clear == Qt::Key_Clear && qtkey::Home == Qt::Key_Home &&
              qtkey::End == Qt::Key_End && qtkey::Left == Qt::Key_Left && qtkey::Up == Qt::Key_Up &&
              qtkey::Right == Qt::Key_Right && qtkey::Down == Qt::Key_Down &&
              qtkey::PageUp == Qt::Key_PageUp && qtkey::PageDown == Qt::Key_PageDown &&
              qtkey::Shift == Qt::Key_Shift && qtkey::Control == Qt::Key_Control &&
              qtkey::Meta == Qt::Key_Meta && qtkey::Alt == Qt::Key_Alt &&
              qtkey::CapsLock == Qt::Key_CapsLock && qtkey::NumLock == Qt::Key_NumLock &&
              qtkey::ScrollLock == Qt::Key_ScrollLock && qtkey::F1 == Qt::Key_F1 &&
              qtkey::F24 == Qt::Key_F24 && qtkey::Menu == Qt::Key_Menu &&
              qtkey::AltGr == Qt::Key_AltGr && qtkey::Space == Qt::Key_Space &&
              qtkey::Asterisk == Qt::Key_Asterisk && qtkey::Plus == Qt::Key_Plus &&
              qtkey::Comma == Qt::Key_Comma && qtkey::Minus == Qt::Key_Minus &&
              qtkey::Period == Qt::Key_Period && qtkey::Slash == Qt::Key_Slash &&
              qtkey::Digit0 == Qt::Key_0 && qtkey::Digit9 == Qt::Key_9 && qtkey::A == Qt::Key_A &&
              qtkey::Z == Qt::Key_Z);

KeyInput KeyInputOf(const QKeyEvent& e) {
    KeyInput in;
    in.press = e.type() == QEvent::KeyPress;
    in.scanCode = e.nativeScanCode();
    in.keysym = e.nativeVirtualKey();
    in.qtKey = e.key();
    const QString text = e.text();
    in.text = text.isEmpty() ? 0 : char32_t{text.at(0).unicode()};
    in.autoRepeat = e.isAutoRepeat();
    const Qt::KeyboardModifiers m = e.modifiers();
    in.keypad = m.testFlag(Qt::KeypadModifier);
    in.shift = (m.testFlag(Qt::ShiftModifier) ? 1 : 0) | (m.testFlag(Qt::ControlModifier) ? 2 : 0) |
               (m.testFlag(Qt::AltModifier) ? 4 : 0);
    return in;
}

InputBridge::InputBridge(QWidget* window, KeyFeed::Sink sink, const Form1& form, Click click)
    : QObject(window), window_(window), form_(form), click_(std::move(click)),
      feed_(std::move(sink)) {
    // One filter on the application sees the window's own events (focus, hiding)
    // and every key event on its way in, before it reaches whichever child has
    // the focus.
    qApp->installEventFilter(this);
}

InputBridge::~InputBridge() {
    qApp->removeEventFilter(this);
}

void InputBridge::releaseAllKeys() {
    // The keyboard forgets its keys; the feed releases every code held by anyone.
    keys_.ReleaseAll();
    feed_.releaseAll();
}

const Form1& InputBridge::form() const {
    return form_;
}

bool InputBridge::click(ItemId id) {
    return click_(id);
}

bool InputBridge::keysReachGame() const {
    return window_->isActiveWindow() && QApplication::activePopupWidget() == nullptr;
}

void InputBridge::feed(const QKeyEvent& e) {
    if (const std::optional<KeyEvent> k = keys_.Translate(KeyInputOf(e))) {
        if (k->down)
            feed_.down(KeyFeed::kKeyboard, k->code, k->shift);
        else
            feed_.up(KeyFeed::kKeyboard, k->code, k->shift);
    }
}

bool InputBridge::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Every key event of the window passes its platform window once, whichever
        // widget it goes on to; while a menu is open the keys are the menu's.
        if (watched == window_->windowHandle() && watched != nullptr &&
            QApplication::activePopupWidget() == nullptr)
            feed(*static_cast<QKeyEvent*>(event));
        break;
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        if (watched == window_ && (keys_.AnyHeld() || feed_.anyHeld()))
            releaseAllKeys();
        break;
    case QEvent::Show:
        // A menu (or any popup) opening takes the keyboard.
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->windowType() == Qt::Popup &&
            (keys_.AnyHeld() || feed_.anyHeld()))
            releaseAllKeys();
        break;
    default:
        break;
    }
    return false;
}

} // namespace mofuron::ui
