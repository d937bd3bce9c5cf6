// JSON read in place must agree with the JSON reader and writer byte for
// byte: the page is accepted exactly when the reader would parse it, and a
// value rewritten from its text is what compact_json writes for its tree.
#include <gtest/gtest.h>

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(element_texts(c.text), c.elements);
        if (const auto elements = json_array_elements(c.text); !elements) {
            EXPECT_EQ(elements.error(), parse_json(c.text).error());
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

}  // namespace
}  // namespace quarn
