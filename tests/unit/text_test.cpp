// UTF-8 repair and Unicode white space, which decide what bodies, callback
// values and "blank" environment variables mean.
#include <gtest/gtest.h>

#include "support/hostile_texts.hpp"
#include "util/text.hpp"

namespace quarn {
namespace {

constexpr const char* k_fffd = "\xEF\xBF\xBD";

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpart) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string r = k_fffd;
    const std::vector<Case> cases = {
        {"plain é ✓", "plain é ✓"},
        {"a\xff"
         "b",
         "a" + r + "b"},
        {"\xE2\x9C", r},  // truncated 3-byte sequence: one replacement
        {"\xE2\x9C"
         "a",
         r + "a"},
        {"\xC0\xAF", r + r},                  // overlong lead is never valid
        {"\xED\xA0\x80", r + r + r},          // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xF0\x9F\x98", r},
        {std::string("\0x", 2), std::string("\0x", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(lossy_utf8(c.in), c.out);
        EXPECT_EQ(lossy_utf8_size(c.in), c.out.size());
        EXPECT_EQ(valid_utf8(c.in), c.out);
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
        // The same bytes after a long ASCII run, which is checked in words.
        EXPECT_EQ(valid_utf8(std::string(37, 'x') + c.in), std::string(37, 'x') + c.out);
    }
}

TEST(EscapedUtf8, WritesInvalidBytesAsHexAndKeepsTheRest) {
    EXPECT_EQ(escaped_utf8("caf\xE9 é"), "caf\\xE9 é");
    EXPECT_EQ(escaped_utf8("\xE2\x9C"
                           "a\xff"),
              "\\xE2\\x9Ca\\xFF");
    EXPECT_NE(escaped_utf8("\xfe"), escaped_utf8("\xff"));
}

TEST(ValidUtf8, HandsValidTextBackWithoutACopy) {
    std::string body(1 << 16, 'a');
    body += "é";
    const char* const buffer = body.data();
    const std::string kept = valid_utf8(std::move(body));
    EXPECT_EQ(kept.data(), buffer);
}

TEST(TrimUnicode, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(trim_unicode(" \t\n\r\v\f key \xC2\xA0\xE2\x80\x83\xE3\x80\x80"), "key");
    EXPECT_EQ(trim_unicode("a b"), "a b");
    EXPECT_EQ(trim_unicode("\xE2\x80\x8B"
                           "x"),
              "\xE2\x80\x8B"
              "x")
        << "zero-width space is not white";
    EXPECT_TRUE(is_blank(" \xC2\x85\xE2\x80\xA8 "));
    EXPECT_FALSE(is_blank("."));
}

TEST(SplitUnicodeWhiteSpace, SplitsAtRuns) {
    const auto words = split_unicode_white_space("  GET\t\xC2\xA0/x  HTTP/1.1 ");
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0], "GET");
    EXPECT_EQ(words[1], "/x");
    EXPECT_EQ(words[2], "HTTP/1.1");
    EXPECT_TRUE(split_unicode_white_space(" \t ").empty());
}

TEST(PadRight, CountsCharactersNotOctets) {
    EXPECT_EQ(char_count("\xC3\xA9t\xC3\xA9 \xF0\x9F\x9A\x80"), 5u);
    EXPECT_EQ(pad_right("\xC3\xA9t\xC3\xA9", 5), "\xC3\xA9t\xC3\xA9  ");
    EXPECT_EQ(pad_right("toolong", 3), "toolong") << "a longer text is kept whole";
    EXPECT_EQ(take_chars("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
    EXPECT_EQ(take_chars("ab", 5), "ab");
}

TEST(TerminalSafe, HostileTextsInEachForm) {
    for (const auto& text : test::hostile_texts()) {
        SCOPED_TRACE(text.name);
        EXPECT_EQ(terminal_safe(text.raw), text.shown);
        EXPECT_EQ(terminal_safe(text.raw, {.keep_sgr = true}), text.in_colour());
        EXPECT_EQ(terminal_safe(text.raw, {.keep_line_breaks = true}), text.in_message());
        EXPECT_FALSE(test::first_control_byte(terminal_safe(text.raw)));
    }
}

TEST(TerminalSafe, EdgesOfTheEscapes) {
    struct Case {
        std::string in;
        std::string out;
        TerminalTextOptions options;
    };
    const std::vector<Case> cases = {
        {"", "", {}},
        {std::string("a\0b", 3), "a\\x00b", {}},
        {"\x9b"
         "2J",
         "\\x9b2J",
         {}},                                       // a raw C1 byte, not UTF-8
        {"\xE2\x9C", "\\xe2\\x9c", {}},             // truncated sequence: each byte shown
        {"\xC2\xA0\xC2\x85", "\xC2\xA0\\x85", {}},  // NBSP stays, NEL (C1) does not
        // Invisible and bidirectional format characters, and their neighbours
        // that show as what they are: hair space U+200A, hyphen U+2010,
        // U+2027, narrow no-break space U+202F, U+2065, U+206A, U+FEFE.
        {"\xE2\x80\x8A\xE2\x80\x8B\xE2\x80\x8F\xE2\x80\x90",
         "\xE2\x80\x8A\\u200b\\u200f\xE2\x80\x90",
         {}},
        // Among them, the non-joiner U+200C and the joiner U+200D pass.
        {"\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8D\xE2\x80\x8E",
         "\\u200b\xE2\x80\x8C\xE2\x80\x8D\\u200e",
         {}},
        {"\xE2\x80\xA7\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAA\xE2\x80\xAE\xE2\x80\xAF",
         "\xE2\x80\xA7\\u2028\\u2029\\u202a\\u202e\xE2\x80\xAF",
         {}},
        {"\xE2\x81\xA5\xE2\x81\xA6\xE2\x81\xA9\xE2\x81\xAA",
         "\xE2\x81\xA5\\u2066\\u2069\xE2\x81\xAA",
         {}},
        {"\xEF\xBB\xBE\xEF\xBB\xBFx", "\xEF\xBB\xBE\\ufeffx", {}},
        // The word joiner and invisible operators U+2060 to U+2064 between
        // U+205F and U+2065; the Arabic letter mark U+061C between U+061B
        // and U+061D, the one of them in two bytes.
        {"\xE2\x81\x9F\xE2\x81\xA0\xE2\x81\xA4\xE2\x81\xA5",
         "\xE2\x81\x9F\\u2060\\u2064\xE2\x81\xA5",
         {}},
        {"\xD8\x9B\xD8\x9C\xD8\x9D", "\xD8\x9B\\u061c\xD8\x9D", {}},
        {"a\xE2\x80\xA8"
         "b\n",
         "a\\u2028b\n",
         {.keep_line_breaks = true}},
        {"\x1b[1m\xE2\x80\xAE", "\x1b[1m\\u202e", {.keep_sgr = true}},
        {"\r\n", "\\r\n", {.keep_line_breaks = true}},
        // Only a complete colour sequence passes; any other ends up escaped.
        {"\x1b[1;31m\x1b[0m", "\x1b[1;31m\x1b[0m", {.keep_sgr = true}},
        {"\x1b[2J\x1b[", "\\e[2J\\e[", {.keep_sgr = true}},
        {"\x1b]8;;x\x1b\\", "\\e]8;;x\\e\\", {.keep_sgr = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(terminal_safe(c.in, c.options), c.out);
    }
}

TEST(TerminalSafe, CleanTextIsUnchanged) {
    const std::string clean =
        "\xE2\x9C\x93 web is Running. URL: https://web.test \xE2\x80\x94 ok\tdone";
    EXPECT_EQ(terminal_safe(clean), clean);
    EXPECT_EQ(terminal_safe("a\nb", {.keep_line_breaks = true}), "a\nb");
}

}  // namespace
}  // namespace quarn
