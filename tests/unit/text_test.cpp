#include "util/text.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(TrimWhitespace, UnicodeWhiteSpace) {
    const std::pair<std::string, std::string> cases[] = {
        {"  a b  ", "a b"},
        {"\t\n\r a\v\f", "a"},
        {"\u00a0x\u3000", "x"},
        {"\u2028\u2029", ""},
        {"\u200bx", "\u200bx"},  // zero-width space is not White_Space
        {"", ""},
        {"\xff  ", "\xff"},  // invalid bytes stay
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(trim_whitespace(input), expected);
    }
    EXPECT_TRUE(is_blank(" \u00a0 "));
    EXPECT_FALSE(is_blank(" . "));
}

TEST(Utf8, Validity) {
    EXPECT_TRUE(is_valid_utf8("é✓"));
    EXPECT_FALSE(is_valid_utf8("\xc3"));
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
}

}  // namespace
}  // namespace quarn
