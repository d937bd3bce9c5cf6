// JSON text walked in place must read as the JSON reader's tree does: the
// compact form its writer gives, the members it keeps (the last of a key
// written twice, keys in byte order), the integers it holds.
#include "api/json_walk.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/json_read.hpp"

namespace quarn {
namespace {

// Validates the text, then joins every piece the walker hands out into one string so it can be
// compared with the tree's compact form. EXPECT is used rather than ASSERT because gtest's fatal
// assertions only compile in functions returning void.
std::string compact_by_walk(std::string_view text) {
    const auto checked = check_json_text(text);
    EXPECT_TRUE(checked.ok()) << text;
    std::string out;
    write_compact_json(json_root(*checked), [&](std::string_view piece) { out += piece; });
    return out;
}

TEST(JsonWalk, CompactFormIsTheTreesCompactForm) {
    const std::vector<std::string> texts = {
        "null",
        " \t\r\n true \n",
        "\xEF\xBB\xBF[1]",
        "[]",
        "{}",
        R"({"b":1,"a":2,"c":{"z":[],"y":{}}})",
        R"({"a":1,"b":2,"a":3})",
        R"({"\u0061":1,"a":2,"b\u0000":3,"b":4})",
        R"({"é":1,"z":2,"\u00e9":3,"Z":4,"\u007f":5})",
        R"([ 1 , -0 , 1.10 , 1E5 , -2e-3 , 18446744073709551615 , 18446744073709551616 ])",
        R"([-9223372036854775808, -9223372036854775809, 0.1, 123456789012345678901234567890])",
        R"(["a\"b\\c\/d\b\f\n\r\t", "\u0001\u001f\u007f\u00e9\ud83d\ude00", "plain"])",
        R"({"rows":[{"ts":2,"msg":"x"},{"msg":"y","ts":1}],"columns":["ts","msg"]})",
        std::string(200, '[') + std::string(200, ']'),
    };
    for (const auto& text : texts) {
        // Only the first 60 bytes are traced, so the 400-byte nesting text does not flood a
        // failure report.
        SCOPED_TRACE(text.substr(0, 60));
        // The reader's tree is the reference; a text it refuses stops this test rather than
        // reaching the walker.
        const auto tree = parse_json(text);
        ASSERT_TRUE(tree.ok()) << tree.error();
        EXPECT_EQ(compact_by_walk(text), compact_json(*tree));
    }
}

// A large value goes out in pieces, never held whole; a cell needs only the
// start of its value, and the writer stops soon after it.
TEST(JsonWalk, CompactFormGoesOutInPiecesAndItsStartAlone) {
    // The spaces after the commas make the walker drop whitespace. Digits for 0..99999 sum to
    // 10+180+2700+36000+450000 = 488890 bytes. With 99999 commas and two brackets, the compact
    // form is 588891 bytes.
    std::string list = "[";
    for (int i = 0; i < 100'000; ++i) list += (i > 0 ? ", " : "") + std::to_string(i);
    list += "]";
    const auto checked = check_json_text(list);
    ASSERT_TRUE(checked.ok());
    std::size_t pieces = 0;
    std::size_t largest = 0;
    std::string whole;
    // Each call receives one piece. The counters below show the text never arrives whole.
    write_compact_json(json_root(*checked), [&](std::string_view piece) {
        ++pieces;
        largest = std::max(largest, piece.size());
        whole += piece;
    });
    // The reference here is the library's own json::parse rather than parse_json.
    EXPECT_EQ(whole, compact_json(json::parse(list)));
    // More than five pieces, none reaching 80 KiB (80 << 10 = 81920 bytes), while the whole is
    // about 589 KB.
    EXPECT_GT(pieces, 5u);
    EXPECT_LT(largest, std::size_t{80} << 10);

    // Asked for 20 bytes, the prefix may overshoot but stays under 40. It must equal the first
    // bytes of the full compact form.
    const std::string start = compact_json_prefix(list, 20);
    EXPECT_GE(start.size(), 20u);
    EXPECT_LT(start.size(), 40u);
    EXPECT_EQ(whole.substr(0, start.size()), start);
    // When the limit exceeds the whole value, the prefix is the complete compact form, with its
    // keys sorted.
    EXPECT_EQ(compact_json_prefix(R"({"b":[1,2],"a":"x"})", 1000), R"({"a":"x","b":[1,2]})");
}

// The check is a reader of its own (the JSON reader's lexer would copy each
// value whole, twice when it describes a fault): it must take exactly what
// the JSON reader takes.
TEST(JsonWalk, CheckTakesWhatTheReaderTakes) {
    // Each pair of neighbouring texts sits on either side of one rule: an embedded NUL, a trailing
    // or misplaced byte-order mark, a bad escape or lone surrogate, a malformed number, size at
    // the edges of the number types, or nesting depth. NUL bytes are built with
    // std::string(pointer, length), because a literal would end at the first NUL.
    const std::vector<std::string> texts = {
        "",
        " ",
        "\xEF\xBB\xBF",
        "\xEF\xBB\xBF 1 ",
        "1 \xEF\xBB\xBF",
        std::string("1\0", 2),
        std::string("[1]\0 x", 5),
        std::string("[1\0]", 4),
        std::string("\0", 1),
        std::string("tr\0e", 4),
        "true",
        "tru",
        "nulll",
        "false ",
        "[true,false,null]",
        "[1,]",
        "[,1]",
        "[1 2]",
        "{}",
        "{ }",
        "{\"a\"}",
        "{\"a\":}",
        "{,}",
        "{\"a\":1,}",
        "{\"a\":1 \"b\":2}",
        "{1:2}",
        "[[]]]",
        "[[]",
        "{\"a\":{\"b\":[{}]}}",
        "{\"a\":1} x",
        "\"\t\"",
        "\"\x7f\"",
        "\"a\\\"b\"",
        "\"\\x\"",
        "\"\\u00g0\"",
        "\"\\u00E9\"",
        "\"\\ud800\"",
        "\"\\udc00\"",
        "\"\\ud800\\udc00\"",
        "\"\\ud800\\u0041\"",
        "\"\\ud800x\"",
        "\"\\u12\"",
        "\"\\",
        "\"abc",
        "0",
        "-0",
        "01",
        "-",
        "-a",
        "1.",
        ".5",
        "1.5",
        "1e",
        "1e+",
        "1E-2",
        "1e5x",
        "-01",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775809",
        "1e308",
        "1e309",
        "1E400",
        "-1e400",
        "1e-400",
        "1.7976931348623157e308",
        "1.7976931348623158e308",
        "1.797693134862315807e308",
        "1.797693134862315808e308",
        "0.0000000000001e320",
        "179769313486231580793728971405303415079934132710037826936173778980444968292764750946"
        "649017977587207096330286416692887910946555547851940402630657488671505820681908902000"
        "708383676273854845817711531764475730270069855571366959622842914819860834936475292719"
        "074168444365510704342711559699508093042880177904174497791.9",
        "179769313486231580793728971405303415079934132710037826936173778980444968292764750946"
        "649017977587207096330286416692887910946555547851940402630657488671505820681908902000"
        "708383676273854845817711531764475730270069855571366959622842914819860834936475292719"
        "074168444365510704342711559699508093042880177904174497792",
        "1" + std::string(308, '0'),
        "1" + std::string(309, '0'),
        "0." + std::string(500, '0') + "1",
        std::string(256, '[') + std::string(256, ']'),
        std::string(257, '[') + std::string(257, ']'),
        "[" + std::string(255, '{') + std::string(255, '}') + "]",
    };
    // Only agreement is checked, not which side of each rule a text lands on.
    for (const auto& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        const auto checked = check_json_text(text);
        const auto parsed = parse_json(text);
        // gtest evaluates the streamed message only on failure. It shows the error of whichever
        // side refused: the check's when the reader accepted, and the reader's otherwise.
        EXPECT_EQ(checked.ok(), parsed.ok()) << (parsed.ok() ? checked.error() : parsed.error());
    }
    // The exact wording of a syntax error is fixed, with a byte position; for "[1,]" the position
    // is 4.
    EXPECT_EQ(check_json_text("[1,]").error(), "JSON syntax error at byte 4");
    // Depth failures carry their own description rather than a byte position; 257 open brackets
    // trigger it.
    EXPECT_EQ(check_json_text(std::string(257, '[')).error(), json_too_deep_description());
    // A byte 0xFF inside a string is not valid UTF-8 and is refused.
    EXPECT_FALSE(check_json_text("[\"\xff\"]").ok());
}

TEST(JsonWalk, MembersAndElementsAsTheTreeHasThem) {
    const std::string object = R"({"b":1,"a":{"x":1},"b":[2],"\u0062":"last","c":null})";
    EXPECT_EQ(json_member(object, "b"), R"("last")");
    EXPECT_EQ(json_member(object, "a"), R"({"x":1})");
    EXPECT_EQ(json_member(object, "z"), std::nullopt);
    EXPECT_EQ(json_member("[1]", "b"), std::nullopt);

    const SortedMembers members(object);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].value, R"({"x":1})");
    EXPECT_EQ(members[1].key, R"("\u0062")");
    EXPECT_EQ(members[2].value, "null");
    EXPECT_EQ(members.find(R"("b")"), R"("last")");
    EXPECT_EQ(members.find(R"("\u0063")"), "null");
    EXPECT_EQ(members.find(R"("bb")"), std::nullopt);
    EXPECT_EQ(SortedMembers("[1]").size(), 0u);

    // Elements come back trimmed of surrounding whitespace. The comma and bracket inside "x,]" do
    // not split the string. The cursor returns an empty optional at the end, and yields nothing
    // for an object.
    JsonElementCursor elements(R"([ 1 , {"a":[2,3]} ,"x,]" ])");
    std::vector<std::string_view> seen;
    while (const auto element = elements.next()) seen.push_back(*element);
    EXPECT_EQ(seen, (std::vector<std::string_view>{"1", R"({"a":[2,3]})", R"("x,]")"}));
    EXPECT_FALSE(JsonElementCursor("{}").next());
}

// json_uint64 must accept exactly the texts the reader stores as a non-negative integer. "-0"
// counts as 0. "1.0" and "1e2" are written as floats and are refused. 18446744073709551615 is the
// largest uint64; one more overflows.
TEST(JsonWalk, NonNegativeIntegersAsTheReaderHoldsThem) {
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"0", 0},
        {"-0", 0},
        {"42", 42},
        {"18446744073709551615", 18446744073709551615u},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {"1.0", std::nullopt},
        {"1e2", std::nullopt},
        {"\"1\"", std::nullopt},
        {"true", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json_uint64(text), expected);
        const json value = json::parse(text);
        // The reader may hold a non-negative integer as either unsigned or signed, so both are
        // counted.
        const bool held = value.is_number_unsigned() ||
                          (value.is_number_integer() && value.get<std::int64_t>() >= 0);
        EXPECT_EQ(held, expected.has_value());
    }
}

}  // namespace
}  // namespace quarn
