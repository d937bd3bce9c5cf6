// JSON read in place must agree with the JSON reader and writer byte for
// byte: the page is accepted exactly when the reader would parse it, and a
// value rewritten from its text is what compact_json writes for its tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "api/json_read.hpp"
#include "api/json_text.hpp"
#include "api/log_rows.hpp"
#include "output/output.hpp"

namespace quarn {
namespace {

// "<not JSON>" stands for the reader's refusal.
std::vector<std::string> element_texts(std::string_view text) {
    std::vector<std::string> out;
    const auto elements = json_array_elements(text);
    if (!elements) return {"<not JSON>"};
    for (const auto& span : *elements) out.emplace_back(text.substr(span.offset, span.size));
    return out;
}

// Not JSON and JSON of another kind differ: a page that is not JSON is a bad
// answer, described as the reader describes it, while any other JSON value is
// a page without rows.
TEST(JsonArrayElements, AcceptedExactlyWhenTheReaderParses) {
    struct Case {
        std::string text;
        std::vector<std::string> elements;
    };
    const std::string deep = std::string(static_cast<std::size_t>(k_max_json_depth), '[') +
                             std::string(static_cast<std::size_t>(k_max_json_depth), ']');
    const std::string too_deep = "[" + deep + "]";
    const Case cases[] = {
        {"[]", {}},
        {" \t\r\n[ ] \n", {}},
        {R"([1,"a",{},[],null,true,false,-0.5e3])",
         {"1", R"("a")", "{}", "[]", "null", "true", "false", "-0.5e3"}},
        {R"([ {"a" : "],[\"}" } , "\\" , [ "]" ] ])",
         {R"({"a" : "],[\"}" })", R"("\\")", R"([ "]" ])"}},
        {"\xEF\xBB\xBF[1]", {"1"}},
        {deep,
         {std::string(static_cast<std::size_t>(k_max_json_depth) - 1, '[') +
          std::string(static_cast<std::size_t>(k_max_json_depth) - 1, ']')}},
        {too_deep, {"<not JSON>"}},
        {"", {"<not JSON>"}},
        {"{}", {}},
        {"1", {}},
        {R"({"rows":[1,2]})", {}},
        {"\"[1]\"", {}},
        {"[1,]", {"<not JSON>"}},
        {"[1 2]", {"<not JSON>"}},
        {"[1] [2]", {"<not JSON>"}},
        {" \xEF\xBB\xBF[1]", {"<not JSON>"}},
        {"[01]", {"<not JSON>"}},
        {"[\"tab\there\"]", {"<not JSON>"}},
        {R"(["\ud800"])", {"<not JSON>"}},
        {R"(["\udc00\ud800"])", {"<not JSON>"}},
        {R"(["\x"])", {"<not JSON>"}},
        {"[{]}", {"<not JSON>"}},
        {"[nul]", {"<not JSON>"}},
        {"[1e400]", {"<not JSON>"}},
        // The reader's own quirks: a NUL byte where a token is due ends the
        // text; a number is refused only when it overflows a double.
        {std::string("[1] \0 anything after", 21), {"1"}},
        {std::string("[1,\0]", 5), {"<not JSON>"}},
        {std::string("\0", 1), {"<not JSON>"}},
        {"[-1e400]", {"<not JSON>"}},
        {"[1e-400,-1e-400,0e999999999999999999999,0.0e400]",
         {"1e-400", "-1e-400", "0e999999999999999999999", "0.0e400"}},
        {"[1.7976931348623158e308,1.7976931348623159e308]", {"<not JSON>"}},
        {"[1.7976931348623158e308,0.00017976931348623158e312]",
         {"1.7976931348623158e308", "0.00017976931348623158e312"}},
        {"[0.00017976931348623159e312]", {"<not JSON>"}},
        {"[1e99999999999999999999999]", {"<not JSON>"}},
        {"[" + std::string(300, '9') + "]", {std::string(300, '9')}},
        {"[" + std::string(309, '9') + "]", {"<not JSON>"}},
        {"[-" + std::string(308, '9') + "]", {"-" + std::string(308, '9')}},
        {"[-]", {"<not JSON>"}},
        {"[1.]", {"<not JSON>"}},
        {"[.1]", {"<not JSON>"}},
        {"[1e+]", {"<not JSON>"}},
        {"[-01]", {"<not JSON>"}},
        {"[+1]", {"<not JSON>"}},
        {"[true false]", {"<not JSON>"}},
        {"[truefalse]", {"<not JSON>"}},
        {"\xEF\xBB[1]", {"<not JSON>"}},
        {"\xEF\xBB\xBF", {"<not JSON>"}},
        {R"(["\u0000\uD83D\uDE80\u00e9"])", {R"("\u0000\uD83D\uDE80\u00e9")"}},
        {R"(["\uD83D"])", {"<not JSON>"}},
        {R"(["\uD83D\u0041"])", {"<not JSON>"}},
        {R"(["\u12G4"])", {"<not JSON>"}},
        {R"(["\u12"])", {"<not JSON>"}},
        {"[\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"
         "\x7F\"]",
         {"\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"
          "\x7F\""}},
        {"[\"\xC0\x80\"]", {"<not JSON>"}},
        {"[\"\xC1\xBF\"]", {"<not JSON>"}},
        {"[\"\xE0\x9F\xBF\"]", {"<not JSON>"}},
        {"[\"\xED\xA0\x80\"]", {"<not JSON>"}},
        {"[\"\xF0\x8F\xBF\xBF\"]", {"<not JSON>"}},
        {"[\"\xF4\x90\x80\x80\"]", {"<not JSON>"}},
        {"[\"\xF5\x80\x80\x80\"]", {"<not JSON>"}},
        {"[\"\xE2\x82\"]", {"<not JSON>"}},
        {"[\"\x80\"]", {"<not JSON>"}},
        {"[\"\x1F\"]", {"<not JSON>"}},
        {"[\"open]", {"<not JSON>"}},
        {"[{\"a\" 1}]", {"<not JSON>"}},
        {"[{\"a\":1,}]", {"<not JSON>"}},
        {"[{1:1}]", {"<not JSON>"}},
        {"[{\"a\":1}", {"<not JSON>"}},
        {"[[]", {"<not JSON>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(element_texts(c.text), c.elements);
        if (const auto elements = json_array_elements(c.text); !elements) {
            EXPECT_EQ(elements.error(), parse_json(c.text).error());
        }
        // The check in place alone judges as the reader does and counts the
        // same elements.
        const bool not_json = c.elements == std::vector<std::string>{"<not JSON>"};
        const auto in_place = check_json_array_in_place(c.text);
        EXPECT_EQ(in_place.ok(), !not_json);
        if (in_place && in_place->is_array) {
            EXPECT_EQ(in_place->elements, c.elements.size());
        }
        if (c.text.size() < 100) {
            const json parsed = json::parse(c.text, nullptr, false);
            EXPECT_EQ(c.elements != std::vector<std::string>{"<not JSON>"}, !parsed.is_discarded());
            if (!parsed.is_discarded() && !parsed.is_array()) {
                EXPECT_TRUE(c.elements.empty());
            }
        }
    }
}

// The reader's tree written by the writer, the reference for every rewrite.
std::string reference(std::string_view text) { return compact_json(json::parse(text)); }

std::string rewritten(std::string_view text) {
    std::string out;
    append_compact_json(out, text);
    return out;
}

TEST(AppendCompactJson, WritesWhatTheWriterWritesForTheTree) {
    const char* cases[] = {
        // strings and their escapes
        R"("plain ascii / é 東京 🚀")",
        R"("\/\b\f\n\r\t\"\\")",
        R"("\u00e9\u00E9\u0000\u001f\u001F\u007f\u0080\u2028")",
        R"("\ud83d\ude80 and \uD83D\uDE80")",
        "\"\x7f raw delete\"",
        // numbers
        "0",
        "-0",
        "-0.0",
        "0.0",
        "1.5",
        "1.50",
        "1E2",
        "1e+2",
        "-1e-2",
        "1e-400",
        "123456789012345678",
        "9223372036854775807",
        "9223372036854775808",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "12345678901234567890123",
        "0.1",
        "3.141592653589793238462643383279",
        "5e-324",
        // literals and containers
        "true",
        "false",
        "null",
        "[]",
        "{}",
        "[ 1 , [ 2 , [ ] ] , { } ]",
        R"({"b":1,"a":2,"c":{"z":[{"y":1,"x":2}],"a":null}})",
        R"({"a":1,"a":2,"b":{"k":"first"},"b":{"k":"last"}})",
        R"({"\u0061":1,"a":2})",
        R"({"a":2,"\u0061":1})",
        R"({"é":1,"z":2,"Z":3,"_":4,"":5,"\u0000":6})",
        R"({"k\"ey":"v","k\\ey":"w","k\ney":"x"})",
        " { \"s\" : [ \"x\" , 1.0 , -0 ] , \"t\" : { } } ",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        std::string_view value = text;
        while (value.front() == ' ') value.remove_prefix(1);
        while (value.back() == ' ') value.remove_suffix(1);
        EXPECT_EQ(rewritten(value), reference(value));
    }
}

constexpr const char* k_numbers[] = {"0",
                                     "-0",
                                     "7",
                                     "-12",
                                     "1.25",
                                     "-0.0",
                                     "1e3",
                                     "2E-2",
                                     "1e308",
                                     "1e-9",
                                     "4.0",
                                     "9007199254740993",
                                     "-9223372036854775809",
                                     "18446744073709551616"};
constexpr const char* k_pieces[] = {
    "a",   "Z",   " ",   "é",       "東",      "🚀",       "\\\"",           "\\\\",
    "\\/", "\\n", "\\t", "\\u0041", "\\u00e9", "\\u0001", "\\ud83d\\ude80", "\\u001F",
    "]",   "}",   ",",   ":",       "\x7f"};

// Random values written with random spacing and escapes, against the reader
// and writer: the shapes a hand-written table forgets.
class RandomJson {
public:
    std::string value(int depth) {
        switch (below(depth > 3 ? 4 : 6)) {
            case 0:
                return number();
            case 1:
                return string();
            case 2:
                return std::vector<const char*>{"true", "false", "null"}[below(3)];
            case 3:
                return string();
            case 4:
                return container(depth, '[', ']', false);
            default:
                return container(depth, '{', '}', true);
        }
    }

private:
    std::uint64_t below(std::uint64_t n) {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (m_state >> 33) % n;
    }
    std::string space() {
        return std::vector<const char*>{"", "", " ", "\n\t", "\r\n  "}[below(5)];
    }
    std::string number() { return k_numbers[below(std::size(k_numbers))]; }
    std::string string() {
        std::string out = "\"";
        for (auto n = below(6); n > 0; --n) out += k_pieces[below(std::size(k_pieces))];
        return out + "\"";
    }
    std::string container(int depth, char open, char close, bool keyed) {
        std::string out(1, open);
        out += space();
        for (auto n = below(5), i = decltype(n){0}; i < n; ++i) {
            if (i) out += "," + space();
            if (keyed)
                out +=
                    std::vector<const char*>{"\"k\"", "\"a\"", "\"\\u006b\"", "\"é\""}[below(4)] +
                    space() + ":" + space();
            out += value(depth + 1) + space();
        }
        return out + close;
    }

    std::uint64_t m_state = 7;
};

TEST(AppendCompactJson, AgreesWithTheWriterOnRandomValues) {
    RandomJson random;
    for (int i = 0; i < 3000; ++i) {
        const std::string text = random.value(0);
        SCOPED_TRACE(text);
        ASSERT_EQ(rewritten(text), reference(text));
        const std::string page = "[" + text + "]";
        ASSERT_EQ(element_texts(page), std::vector<std::string>{text});
    }
}

TEST(JsonTextReads, MembersStringsAndIntegers) {
    std::vector<JsonMember> members;
    json_object_members(R"({ "a" : 1 , "b\"" : [ 2 ] , "a" : "x" })", members);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[1].key, R"("b\"")");
    EXPECT_EQ(members[1].value, "[ 2 ]");
    EXPECT_EQ(members[2].value, R"("x")");
    json_object_members("[1]", members);
    EXPECT_TRUE(members.empty());

    EXPECT_EQ(json_string_text(R"("a\u00e9\n\ud83d\ude80")"), "aé\n🚀");
    EXPECT_TRUE(json_string_equals(R"("created\u0041t")", "createdAt"));
    EXPECT_FALSE(json_string_equals(R"("createdAt")", "created"));

    const std::pair<const char*, std::optional<std::int64_t>> integers[] = {
        {"0", 0},
        {"-0", 0},
        {"-1", -1},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"1.0", std::nullopt},
        {"1e2", std::nullopt},
        {R"("12")", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& [text, expected] : integers) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json_int64(text), expected);
    }
}

TEST(LogRows, KeepTheTextOfEachRow) {
    LogRows read = LogRows::from_json_array(R"([ {"b":1, "a":[2]} , "x" ,7])").value();
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read.text(0), R"({"b":1, "a":[2]})");
    EXPECT_EQ(read.text(1), R"("x")");
    read.keep_rows([](std::string_view row) { return row != R"("x")"; });
    LogRows merged(std::vector<json>{json(1)});
    merged.append_rows(read);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged.text(0), "1");
    EXPECT_EQ(merged.text(1), R"({"b":1, "a":[2]})");
    EXPECT_EQ(merged.text(2), "7");
    EXPECT_TRUE(LogRows::from_json_array(R"({"rows":[1]})").value().empty());
    EXPECT_FALSE(LogRows::from_json_array("<html>502 Bad Gateway</html>").ok());

    const LogRows made(std::vector<json>{json::object(), json(3)});
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made.text(0), "{}");
    EXPECT_EQ(made.text(1), "3");
}

// A row of `size` bytes (at least 9) carrying `key`: {"k":key,"p":"xx…"}.
std::string sized_row(std::size_t size, int key) {
    std::string row = R"({"k":)" + std::to_string(key) + R"(,"p":")";
    return row + std::string(size - std::min(size, row.size() + 2), 'x') + "\"}";
}

std::vector<std::string> walked(const LogRows& rows) {
    std::vector<std::string> out;
    for (const std::string_view row : rows) out.emplace_back(row);
    return out;
}

std::vector<std::string> walked_backwards(const LogRows& rows) {
    std::vector<std::string> out;
    rows.for_each_row_backwards([&](std::string_view row) { out.emplace_back(row); });
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<std::string> found_by_number(const LogRows& rows) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i) out.emplace_back(rows.text(i));
    return out;
}

void expect_rows(const LogRows& rows, const std::vector<std::string>& expected) {
    ASSERT_EQ(rows.size(), expected.size());
    EXPECT_EQ(rows.empty(), expected.empty());
    EXPECT_EQ(walked(rows), expected);
    EXPECT_EQ(walked_backwards(rows), expected);
    EXPECT_EQ(found_by_number(rows), expected);
}

// The key of a sized_row, 0 for any other row.
std::int64_t row_key(std::string_view row) {
    constexpr std::string_view k_start = R"({"k":)";
    if (!row.starts_with(k_start)) return 0;
    return std::stoll(std::string(row.substr(k_start.size(), 12)));
}

// The index keeps each row's place as the step from the row before (one to
// four bytes here: steps below 128, 16,384 and 2,097,152 bytes and above)
// and every 64th place whole. Around those marks, with white space of every
// kind between rows and before the closing bracket, each row's text comes
// back whole, walked forward or backward or found by its number, and stays so
// when rows are dropped (the index rewritten in place), appended and sorted.
// Places and steps are std::size_t values: a page is at most 1 GiB, and no
// offset of any size has a boundary to cross.
TEST(LogRows, IndexOfEveryStepSizeAroundItsMarks) {
    const std::size_t sizes[] = {9, 20, 126, 127, 128, 129, 16'382, 16'383, 16'384, 16'385, 300};
    const char* gaps[] = {",", " , ", "\n,\t", ",\r\n  ", "\t\t,"};
    for (const std::size_t count : {0u, 1u, 2u, 63u, 64u, 65u, 127u, 128u, 129u, 300u}) {
        SCOPED_TRACE(count);
        std::vector<std::string> expected;
        std::string text = "[ \n";
        for (std::size_t i = 0; i < count; ++i) {
            // One row of over 2 MiB: a step of four bytes.
            const std::size_t size =
                i == 70 ? (std::size_t{2} << 20) + 5 : sizes[i % std::size(sizes)];
            expected.push_back(i % 7 == 3 ? std::to_string(i)
                                          : sized_row(size, static_cast<int>(i % 5)));
            if (i > 0) text += gaps[i % std::size(gaps)];
            text += expected.back();
        }
        text += " \r\n]\n";
        LogRows rows = LogRows::from_json_array(text).value();
        expect_rows(rows, expected);

        // The same rows put together by the program, one comma apart.
        std::vector<json> trees;
        for (const auto& row : expected) trees.push_back(json::parse(row));
        expect_rows(LogRows(trees), expected);

        // Dropped rows: none, every third, all but those around the marks.
        std::size_t asked = 0;
        rows.keep_rows([&](std::string_view row) { return row == expected[asked++]; });
        EXPECT_EQ(asked, count);
        expect_rows(rows, expected);
        std::vector<std::string> kept;
        asked = 0;
        rows.keep_rows([&](std::string_view row) {
            const bool keep = asked++ % 3 != 1;
            if (keep) kept.emplace_back(row);
            return keep;
        });
        expect_rows(rows, kept);
        std::vector<std::string> around_marks;
        asked = 0;
        rows.keep_rows([&](std::string_view row) {
            const std::size_t at = asked++ % 64;
            const bool keep = at == 0 || at == 1 || at == 63;
            if (keep) around_marks.emplace_back(row);
            return keep;
        });
        expect_rows(rows, around_marks);

        // Appended after a page read from an answer (its closing bracket
        // goes), after itself, and to an empty page.
        LogRows read = LogRows::from_json_array(text).value();
        read.append_rows(rows);
        std::vector<std::string> both = expected;
        both.insert(both.end(), around_marks.begin(), around_marks.end());
        expect_rows(read, both);
        read.append_rows(read);
        std::vector<std::string> twice = both;
        twice.insert(twice.end(), both.begin(), both.end());
        expect_rows(read, twice);
        LogRows empty;
        empty.append_rows(rows);
        expect_rows(empty, around_marks);

        // Sorted as a stable sort sorts them.
        read.sort_rows_descending(row_key);
        std::stable_sort(twice.begin(), twice.end(),
                         [](const auto& a, const auto& b) { return row_key(a) > row_key(b); });
        expect_rows(read, twice);

        // Every row dropped: an empty page.
        read.keep_rows([](std::string_view) { return false; });
        expect_rows(read, {});
    }
}

// Random keys in runs of random length (as merged pages come, each newest
// first): the merge of runs is a stable sort, whatever the runs.
TEST(LogRows, SortIsStableOverAnyRuns) {
    std::uint64_t state = 7;
    const auto next = [&state](std::uint64_t below) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % below;
    };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> rows;
        const std::size_t count = next(400);
        for (std::size_t i = 0; i < count; ++i) {
            const int key = static_cast<int>(next(round % 2 == 0 ? 5 : 1000)) - 2;
            rows.push_back(sized_row(9 + next(40), key));
            rows.back().insert(rows.back().size() - 1, R"(,"n":)" + std::to_string(i));
        }
        // Runs: stretches sorted newest first already.
        for (std::size_t at = 0; at < rows.size();) {
            const std::size_t length = std::min(rows.size() - at, 1 + next(60));
            std::stable_sort(rows.begin() + static_cast<std::ptrdiff_t>(at),
                             rows.begin() + static_cast<std::ptrdiff_t>(at + length),
                             [](const auto& a, const auto& b) { return row_key(a) > row_key(b); });
            at += length;
        }
        std::vector<json> trees;
        for (const auto& row : rows) trees.push_back(json::parse(row));
        LogRows list(trees);
        list.sort_rows_descending(row_key);
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return row_key(a) > row_key(b); });
        std::vector<std::string> compact;
        for (const auto& row : rows) compact.push_back(compact_json(json::parse(row)));
        expect_rows(list, compact);
    }
}

}  // namespace
}  // namespace quarn
