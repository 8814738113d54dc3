// Outside bytes as messages show them.
#include "script/quote.h"

#include <gtest/gtest.h>

#include <string>

using mofuron::script::AppendEscaped;
using mofuron::script::Escaped;

TEST(Escaped, KeepsCharactersAndEscapesEverythingElse) {
    struct Case {
        std::string in, out;
    };
    // The control character row gives its length, 8, because the text would otherwise end at the
    // zero byte. A backslash is escaped as well, so an escape in the output cannot be mistaken for
    // characters of the input.
    const Case cases[] = {
        {"plain name.rec", "plain name.rec"},
        {"", ""},
        {"録画 ü €𝄞", "録画 ü €𝄞"},
        {std::string("a\0b\n\t\x1B\x7F\\", 8), "a\\x00b\\x0A\\x09\\x1B\\x7F\\x5C"},
        // Bytes that are not UTF-8: stray, cut short, overlong, a surrogate, past U+10FFFF.
        {"bad\xFF.rec", "bad\\xFF.rec"},
        {"\x80x\xC3", "\\x80x\\xC3"},
        {"\xE6\x97", "\\xE6\\x97"},
        {"\xC0\xAF\xE0\x80\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"\xC3(", "\\xC3("},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Escaped(c.in), c.out) << c.out;
}

TEST(Escaped, StopsAfterWholeCharacters) {
    std::string out = ">";
    // The limit counts characters, an escaped byte as one, and the result counts input bytes: 3 +
    // 3 + 1 = 7.
    EXPECT_EQ(AppendEscaped(out, "一二\x01三", 3), 7u);
    EXPECT_EQ(out, ">一二\\x01");
    out.clear();
    EXPECT_EQ(AppendEscaped(out, "ab", 5), 2u);
    EXPECT_EQ(out, "ab");
}
