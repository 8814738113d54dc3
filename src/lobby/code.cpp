/*
 * Turns random bytes into invite codes, and typed text back into the same canonical form, so that
 * a code typed loosely still compares equal to the one handed out.
 */
#include "lobby/code.h"

namespace mofuron::lobby {
namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

} // namespace

// Packs the bytes into one number, first byte highest, and spells it from the top five bits down:
// five bytes of 0xFF give "+ZZZZ-ZZZZ".
std::string MakeCode(std::span<const uint8_t, kCodeRandomBytes> random) {
    uint64_t bits = 0;
    for (const uint8_t b : random)
        bits = bits << 8 | b;
    std::string code = "+";
    for (int i = 7; i >= 0; --i) {
        code += kCodeSymbols[(bits >> (5 * i)) & 31];
        if (i == 4)
            code += '-';
    }
    return code;
}

bool IsInviteCode(std::string_view text) {
    text = Trimmed(text);
    return !text.empty() && text.front() == '+';
}

std::optional<std::string> NormalizeCode(std::string_view text) {
    text = Trimmed(text);
    if (text.empty() || text.front() != '+')
        return std::nullopt;
    std::string symbols;
    for (char c : text.substr(1)) {
        if (c == '-' || c == ' ')
            continue;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        // A ninth symbol is refused here rather than cut off. "+abcd efgh" has eight and gives
        // "+ABCD-EFGH".
        if (kCodeSymbols.find(c) == std::string_view::npos || symbols.size() == 8)
            return std::nullopt;
        symbols += c;
    }
    if (symbols.size() != 8)
        return std::nullopt;
    return "+" + symbols.substr(0, 4) + "-" + symbols.substr(4);
}

} // namespace mofuron::lobby
