#include "input/keymap.h"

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

// The keys with names rather than characters: the code, the X11 keysyms that
// name the key (the numbers are the keysym protocol's, the same on Wayland), and
// Qt's key for it where the platform gives no keysym. 0 where there is none.
struct NamedKey {
    int code;
    uint32_t keysyms[3];
    int qtKey;
};
constexpr NamedKey kNamedKeys[] = {
    // The cursor block, each key with its keypad twin of Num Lock off.
    {vk::Home, {0xff50, 0xff95}, qtkey::Home},         // Home, KP_Home
    {vk::Left, {0xff51, 0xff96}, qtkey::Left},         // Left, KP_Left
    {vk::Up, {0xff52, 0xff97}, qtkey::Up},             // Up, KP_Up
    {vk::Right, {0xff53, 0xff98}, qtkey::Right},       // Right, KP_Right
    {vk::Down, {0xff54, 0xff99}, qtkey::Down},         // Down, KP_Down
    {vk::PageUp, {0xff55, 0xff9a}, qtkey::PageUp},     // Prior, KP_Prior
    {vk::PageDown, {0xff56, 0xff9b}, qtkey::PageDown}, // Next, KP_Next
    {vk::End, {0xff57, 0xff9c}, qtkey::End},           // End, KP_End
    {vk::Clear, {0xff0b, 0xff9d}, qtkey::Clear},       // Clear, KP_Begin
    {vk::Insert, {0xff63, 0xff9e}, qtkey::Insert},     // Insert, KP_Insert
    {vk::Delete, {0xffff, 0xff9f}, qtkey::Delete},     // Delete, KP_Delete
    // Editing keys.
    {vk::Space, {0xff80}, 0},                        // KP_Space; the bar is a character
    {vk::Tab, {0xff09, 0xff89, 0xfe20}, qtkey::Tab}, // Tab, KP_Tab, ISO_Left_Tab
    {vk::Tab, {}, qtkey::Backtab},                   // Shift+Tab
    {vk::Return, {0xff0d, 0xff8d}, qtkey::Return},   // Return, KP_Enter
    {vk::Return, {}, qtkey::Enter},                  // the keypad's Enter
    {vk::Back, {0xff08}, qtkey::Backspace},          // BackSpace
    {vk::Escape, {0xff1b}, qtkey::Escape},           // Escape
    {vk::Pause, {0xff13}, qtkey::Pause},             // Pause
    {vk::PrintScreen, {0xff61}, qtkey::Print},       // Print
    {vk::ScrollLock, {0xff14}, qtkey::ScrollLock},   // Scroll_Lock
    {vk::NumLock, {0xff7f}, qtkey::NumLock},         // Num_Lock
    {vk::Apps, {0xff67}, qtkey::Menu},               // Menu
    // Modifiers, left and right.
    {vk::Shift, {0xffe1, 0xffe2}, qtkey::Shift},     // Shift_L, Shift_R
    {vk::Control, {0xffe3, 0xffe4}, qtkey::Control}, // Control_L, Control_R
    {vk::CapsLock, {0xffe5}, qtkey::CapsLock},       // Caps_Lock
    {vk::Alt, {0xffe9, 0xffea, 0xfe03}, qtkey::Alt}, // Alt_L, Alt_R, AltGr
    {vk::Alt, {}, qtkey::AltGr},                     // AltGr by Qt alone
    {vk::LeftSuper, {0xffe7, 0xffeb}, qtkey::Meta},  // Meta_L, Super_L
    {vk::RightSuper, {0xffe8, 0xffec}, 0},           // Meta_R, Super_R
};

int CodeOfKeysym(uint32_t s) {
    if (s >= 0x20 && s <= 0x7e)
        return CodeOfChar(s);
    // The keypad with Num Lock on: digits and operators.
    if (s >= 0xffb0 && s <= 0xffb9)
        return vk::Numpad0 + static_cast<int>(s - 0xffb0);
    if (s >= 0xffaa && s <= 0xffaf)
        return vk::Multiply + static_cast<int>(s - 0xffaa);
    // Function keys F1 to F24, and the keypad's F1 to F4.
    if (s >= 0xffbe && s <= 0xffd5)
        return vk::F1 + static_cast<int>(s - 0xffbe);
    if (s >= 0xff91 && s <= 0xff94)
        return vk::F1 + static_cast<int>(s - 0xff91);
    if (s == 0)
        return 0;
    for (const NamedKey& k : kNamedKeys)
        for (uint32_t name : k.keysyms)
            if (name == s)
                return k.code;
    return 0;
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
    if (k == 0)
        return 0;
    for (const NamedKey& named : kNamedKeys)
        if (named.qtKey == k)
            return named.code;
    return 0;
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

void KeyTranslator::ReleaseAll() {
    held_.clear();
}

} // namespace mofuron::ui
