/*
 * Turns arbitrary bytes into text that stays on one line. The input is walked a character at a
 * time: ASCII is judged by itself, higher bytes go through a strict UTF-8 check, and whatever
 * fails is escaped singly.
 */
#include "script/quote.h"

namespace mofuron::script {

namespace {

// The length of a well-formed UTF-8 character starting at s[i], or 0.
size_t Utf8Length(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF; // the range of the second byte
    // C0 and C1 are left out because they could only begin overlong forms of ASCII; 80 to BF never
    // start a character.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        lo = b == 0xE0 ? 0xA0 : 0x80; // no overlong forms
        hi = b == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        lo = b == 0xF0 ? 0x90 : 0x80;
        hi = b == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF))
            return 0;
    }
    return n;
}

void AppendHex(std::string& out, unsigned char b) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

} // namespace

size_t AppendEscaped(std::string& out, std::string_view bytes, size_t maxChars) {
    size_t i = 0;
    for (size_t chars = 0; i < bytes.size() && chars < maxChars; ++chars) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            // Escaping the backslash keeps literal input apart from escapes written here: the four
            // characters \x41 come out as \x5Cx41.
            if (b < 0x20 || b == 0x7F || b == '\\')
                AppendHex(out, b);
            else
                out += static_cast<char>(b);
            ++i;
        } else if (const size_t n = Utf8Length(bytes, i)) {
            out += bytes.substr(i, n);
            i += n;
        } else {
            // Just one byte is passed over, so what follows a broken lead is judged afresh: C3 41
            // gives \xC3A.
            AppendHex(out, b);
            ++i;
        }
    }
    return i;
}

std::string Escaped(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    AppendEscaped(out, bytes);
    return out;
}

} // namespace mofuron::script
