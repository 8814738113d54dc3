#include "ui/keys.h"

#include <algorithm>

namespace mofuron::ui {

namespace {

// A character as printed on a key, by the US layout's pairs, so that a shifted key
// keeps the code of its key.
int CodeOfChar(char32_t c) {
    if (c >= U'a' && c <= U'z')
        return vk::A + static_cast<int>(c - U'a');
    if (c >= U'A' && c <= U'Z')
        return vk::A + static_cast<int>(c - U'A');
    if (c >= U'0' && c <= U'9')
        return vk::Digit0 + static_cast<int>(c - U'0');
    struct Pair {
        char32_t plain, shifted;
        int code;
    };
    static constexpr Pair pairs[] = {
        {U' ', U' ', vk::Space}, {U';', U':', 186},  {U'=', U'+', 187}, {U',', U'<', 188},
        {U'-', U'_', 189},       {U'.', U'>', 190},  {U'/', U'?', 191}, {U'`', U'~', 192},
        {U'[', U'{', 219},       {U'\\', U'|', 220}, {U']', U'}', 221}, {U'\'', U'"', 222},
        {U'1', U'!', 49},        {U'2', U'@', 50},   {U'3', U'#', 51},  {U'4', U'$', 52},
        {U'5', U'%', 53},        {U'6', U'^', 54},   {U'7', U'&', 55},  {U'8', U'*', 56},
        {U'9', U'(', 57},        {U'0', U')', 48},
    };
    for (const Pair& p : pairs)
        if (c == p.plain || c == p.shifted)
            return p.code;
    return 0;
}

// X11 keysyms (the numbers are the keysym protocol's, the same on Wayland).
int CodeOfKeysym(uint32_t s) {
    if (s >= 0x20 && s <= 0x7e)
        return CodeOfChar(s);
    // The keypad with Num Lock on: digits and operators.
    if (s >= 0xffb0 && s <= 0xffb9)
        return vk::Numpad0 + static_cast<int>(s - 0xffb0);
    if (s >= 0xffaa && s <= 0xffaf)
        return vk::Multiply + static_cast<int>(s - 0xffaa);
    // Function keys F1 to F24.
    if (s >= 0xffbe && s <= 0xffd5)
        return vk::F1 + static_cast<int>(s - 0xffbe);
    switch (s) {
    // The keypad with Num Lock off gives the keys printed second on it.
    case 0xff95:
        return vk::Home;
    case 0xff96:
        return vk::Left;
    case 0xff97:
        return vk::Up;
    case 0xff98:
        return vk::Right;
    case 0xff99:
        return vk::Down;
    case 0xff9a:
        return vk::PageUp;
    case 0xff9b:
        return vk::PageDown;
    case 0xff9c:
        return vk::End;
    case 0xff9d:
        return vk::Clear;
    case 0xff9e:
        return vk::Insert;
    case 0xff9f:
        return vk::Delete;
    case 0xff80:
        return vk::Space;
    case 0xff89:
        return vk::Tab;
    case 0xff8d:
        return vk::Return;
    case 0xff91:
    case 0xff92:
    case 0xff93:
    case 0xff94:
        return vk::F1 + static_cast<int>(s - 0xff91);
    // The editing and cursor block.
    case 0xff08:
        return vk::Back;
    case 0xff09:
    case 0xfe20:
        return vk::Tab; // also Shift+Tab
    case 0xff0b:
        return vk::Clear;
    case 0xff0d:
        return vk::Return;
    case 0xff13:
        return vk::Pause;
    case 0xff14:
        return vk::ScrollLock;
    case 0xff1b:
        return vk::Escape;
    case 0xff50:
        return vk::Home;
    case 0xff51:
        return vk::Left;
    case 0xff52:
        return vk::Up;
    case 0xff53:
        return vk::Right;
    case 0xff54:
        return vk::Down;
    case 0xff55:
        return vk::PageUp;
    case 0xff56:
        return vk::PageDown;
    case 0xff57:
        return vk::End;
    case 0xff61:
        return vk::PrintScreen;
    case 0xff63:
        return vk::Insert;
    case 0xff67:
        return vk::Apps;
    case 0xff7f:
        return vk::NumLock;
    case 0xffff:
        return vk::Delete;
    // Modifiers.
    case 0xffe1:
    case 0xffe2:
        return vk::Shift;
    case 0xffe3:
    case 0xffe4:
        return vk::Control;
    case 0xffe5:
        return vk::CapsLock;
    case 0xffe9:
    case 0xffea:
    case 0xfe03:
        return vk::Alt; // also AltGr
    case 0xffe7:
    case 0xffeb:
        return vk::LeftSuper;
    case 0xffe8:
    case 0xffec:
        return vk::RightSuper;
    default:
        return 0;
    }
}

// Qt's key numbers, where the platform gives no keysym.
int CodeOfQtKey(int k, bool keypad) {
    if (keypad) {
        if (k >= qtkey::Digit0 && k <= qtkey::Digit9)
            return vk::Numpad0 + (k - qtkey::Digit0);
        switch (k) {
        case qtkey::Asterisk:
            return vk::Multiply;
        case qtkey::Plus:
            return vk::Add;
        case qtkey::Minus:
            return vk::Subtract;
        case qtkey::Period:
        case qtkey::Comma:
            return vk::Decimal;
        case qtkey::Slash:
            return vk::Divide;
        default:
            break; // the keypad's other keys are the same keys as elsewhere
        }
    }
    if (k >= qtkey::F1 && k <= qtkey::F24)
        return vk::F1 + (k - qtkey::F1);
    if (k >= 0x20 && k <= 0x7e)
        return CodeOfChar(static_cast<char32_t>(k));
    switch (k) {
    case qtkey::Escape:
        return vk::Escape;
    case qtkey::Tab:
    case qtkey::Backtab:
        return vk::Tab;
    case qtkey::Backspace:
        return vk::Back;
    case qtkey::Return:
    case qtkey::Enter:
        return vk::Return;
    case qtkey::Insert:
        return vk::Insert;
    case qtkey::Delete:
        return vk::Delete;
    case qtkey::Pause:
        return vk::Pause;
    case qtkey::Print:
        return vk::PrintScreen;
    case qtkey::Clear:
        return vk::Clear;
    case qtkey::Home:
        return vk::Home;
    case qtkey::End:
        return vk::End;
    case qtkey::Left:
        return vk::Left;
    case qtkey::Up:
        return vk::Up;
    case qtkey::Right:
        return vk::Right;
    case qtkey::Down:
        return vk::Down;
    case qtkey::PageUp:
        return vk::PageUp;
    case qtkey::PageDown:
        return vk::PageDown;
    case qtkey::Shift:
        return vk::Shift;
    case qtkey::Control:
        return vk::Control;
    case qtkey::Meta:
        return vk::LeftSuper;
    case qtkey::Alt:
    case qtkey::AltGr:
        return vk::Alt;
    case qtkey::CapsLock:
        return vk::CapsLock;
    case qtkey::NumLock:
        return vk::NumLock;
    case qtkey::ScrollLock:
        return vk::ScrollLock;
    case qtkey::Menu:
        return vk::Apps;
    default:
        return 0;
    }
}

} // namespace

int KeyCodeOf(const KeyInput& in) {
    // The keysym first: it alone tells keypad 1 with Num Lock on from End, and it
    // names a letter by the character on the key whatever the layout.
    if (int c = CodeOfKeysym(in.keysym))
        return c;
    if (int c = CodeOfQtKey(in.qtKey, in.keypad))
        return c;
    return CodeOfChar(in.text);
}

std::optional<KeyEvent> KeyTranslator::Translate(const KeyInput& in) {
    const int named = KeyCodeOf(in);
    // A physical key is its scan code; without one, the best we have is the code.
    const uint64_t key = in.scanCode != 0 ? in.scanCode : (uint64_t{1} << 32) | unsigned(named);
    auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.key == key; });
    if (in.press) {
        // A held key repeats under the code of its first press.
        if (it != held_.end())
            return KeyEvent{true, it->code, in.shift};
        if (named == 0)
            return std::nullopt;
        held_.push_back({key, named});
        return KeyEvent{true, named, in.shift};
    }
    // The release half of a repeat, or a key pressed before we were watching.
    if (in.autoRepeat || it == held_.end())
        return std::nullopt;
    const int code = it->code;
    held_.erase(it);
    return KeyEvent{false, code, in.shift};
}

std::vector<KeyEvent> KeyTranslator::ReleaseAll() {
    std::vector<KeyEvent> out;
    out.reserve(held_.size());
    for (const Held& h : held_)
        out.push_back({false, h.code, 0});
    held_.clear();
    return out;
}

} // namespace mofuron::ui
