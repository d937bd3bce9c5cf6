#include "api/json_read.hpp"

#include <gtest/gtest.h>

#include "api/http_client.hpp"

namespace quarn {
namespace {

using nlohmann::json;

TEST(JsonRead, TextAndIntegersWithDefaults) {
    const json app = json::parse(R"({
        "metadata": {"id": "app-1"},
        "spec": {"replicas": 3, "name": 7},
        "status": {"phase": "Running", "currentVersion": 1.5, "replicasReady": "2",
                   "big": 18446744073709551615, "neg": -4, "a/b": "slash", "t~x": "tilde"},
        "list": [10, 20]
    })");
    EXPECT_EQ(read_text(app, "/metadata/id"), "app-1");
    EXPECT_EQ(read_text(app, "/spec/name"), std::nullopt);  // not a string
    EXPECT_EQ(read_int(app, "/spec/replicas"), 3);
    EXPECT_EQ(read_int(app, "/status/currentVersion"), std::nullopt);  // a fraction
    EXPECT_EQ(read_int(app, "/status/replicasReady"), std::nullopt);   // a text
    EXPECT_EQ(read_int(app, "/status/big"), std::nullopt);             // above i64
    EXPECT_EQ(read_int(app, "/status/neg"), -4);
    EXPECT_EQ(read_text(app, "/status/a~1b"), "slash");
    EXPECT_EQ(read_text(app, "/status/t~0x"), "tilde");
    EXPECT_EQ(read_int(app, "/list/1"), 20);
    EXPECT_EQ(read_int(app, "/list/2"), std::nullopt);
    EXPECT_EQ(read_int(app, "/list/01"), std::nullopt);
    EXPECT_EQ(read_text_or(app, "/status/url", "none"), "none");
    EXPECT_EQ(read_int_or(json(nullptr), "/status/replicasReady", 0), 0);
    EXPECT_EQ(read_text(app, "no-leading-slash"), std::nullopt);
}

TEST(JsonRead, AnIdIsATextThatIsNotEmpty) {
    struct Case {
        json entry;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {{{"metadata", {{"id", "app-1"}}}}, "app-1"},
        {{{"metadata", {{"id", " "}}}}, " "},
        {{{"metadata", {{"id", ""}}}}, std::nullopt},
        {{{"metadata", {{"id", 7}}}}, std::nullopt},
        {{{"metadata", {{"id", nullptr}}}}, std::nullopt},
        {{{"metadata", json::object()}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.dump());
        EXPECT_EQ(read_id(c.entry, "/metadata/id"), c.id);
    }
}

std::string nested(int depth, std::string_view inner = "") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(ParseJson, RefusesNestingDeeperThanTheLimit) {
    struct Row {
        const char* what;
        std::string text;
        bool parses;
    };
    const Row rows[] = {
        {"at the limit", nested(k_max_json_depth), true},
        {"one level more", nested(k_max_json_depth + 1), false},
        {"objects count too",
         std::string(k_max_json_depth, '[') + "{\"a\":1}" + std::string(k_max_json_depth, ']'),
         false},
        {"100,000 levels", nested(100000), false},
        {"brackets inside strings do not count", "[\"" + std::string(1000, '[') + "\\\"\"]", true},
        {"an escaped quote does not end the string", nested(3, "\"\\\"[[[[\""), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(parse_json(row.text).ok(), row.parses);
        EXPECT_EQ(parse_json_strict(row.text).ok(), row.parses);
    }
    EXPECT_EQ(parse_json(nested(100000)).error(), "JSON nested deeper than 256 levels");
}

// A list of `count` copies of `item`: count + 1 values when the item is a
// scalar or an empty container.
std::string list_of(std::size_t count, std::string_view item) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += item;
    }
    return text + "]";
}

// The tree costs from about its text to 27 times it (a list of empty
// objects), so what a parse may build is bounded by the memory of its tree,
// each value charged what it takes: answers of ordinary values as long as an
// answer may be are read, lists of empty containers or members are refused
// long before their tree could exhaust the memory.
TEST(ParseJson, RefusesATreePastItsMemoryBudget) {
    std::string rows = "[";
    for (int i = 0; i < 220'000; ++i) {
        if (i > 0) rows += ',';
        rows += R"({"level":"info","n":)" + std::to_string(i) +
                R"(,"svc":"api","ts":1718000000123456789})";
    }
    rows += ']';
    struct Row {
        const char* what;
        std::string text;
        bool parses;
    };
    const Row rows_of_cases[] = {
        {"small numbers as long as an answer may be", list_of(k_max_answer_bytes / 2 - 1, "0"),
         true},
        {"220,000 rows of four members (12 MB)", std::move(rows), true},
        {"texts as long as an answer may be",
         list_of(k_max_answer_bytes / 64, "\"" + std::string(60, 'x') + "\""), true},
        {"empty objects", list_of(3'000'000, "{}"), false},
        {"empty lists", list_of(6'000'000, "[]"), false},
        {"members", list_of(1'000'000, R"({"a":null})"), false},
    };
    for (const Row& row : rows_of_cases) {
        SCOPED_TRACE(row.what);
        const auto lenient = parse_json(row.text);
        const auto strict = parse_json_strict(row.text);
        EXPECT_EQ(lenient.ok(), row.parses);
        EXPECT_EQ(strict.ok(), row.parses);
        if (!row.parses) {
            EXPECT_EQ(lenient.error(), json_too_large_description());
            EXPECT_EQ(strict.error(), json_too_large_description());
        }
    }
    EXPECT_EQ(json_too_large_description(), "JSON whose tree would take more than " +
                                                std::to_string(k_max_json_tree_bytes) +
                                                " bytes of memory");
}

// A description of the fault is printed and may be logged; the text being
// read when the reader stopped may be a secret (a token or a password cut
// short, or holding a raw control character).
TEST(ParseJson, TheDescriptionOfAFaultCarriesNoneOfTheText) {
    struct Row {
        const char* what;
        std::string text;
        std::string description;
    };
    const Row rows[] = {
        {"a string cut short", "{\"uri\":\"postgres://app:Pa55w0rd@db/app",
         "[json.exception.parse_error.101] parse error at line 1, column 39: syntax error while "
         "parsing value - invalid string: missing closing quote"},
        {"a raw control character in a string", "{\"data\":{\"K\":\"sk_live_51H\tSECRET\"}}",
         "[json.exception.parse_error.101] parse error at line 1, column 26: syntax error while "
         "parsing value - invalid string: control character U+0009 (HT) must be escaped to "
         "\\u0009 or \\t"},
        {"a token that is not JSON", "{\"a\":1} x",
         "[json.exception.parse_error.101] parse error at line 1, column 9: syntax error while "
         "parsing value - invalid literal"},
        {"a number too large for any type", "[" + std::string(400, '9') + "e999]",
         "[json.exception.out_of_range.406] number overflow parsing"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(parse_json(row.text).error(), row.description);
        EXPECT_EQ(parse_json_strict(row.text).error(), row.description);
    }
}

}  // namespace
}  // namespace quarn
