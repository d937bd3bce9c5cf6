// Golden text: the human log line, the trailer, the footer and the
// analytical renderings are read by people and scripts byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "logs/analytics_render.hpp"
#include "logs/chars.hpp"
#include "logs/page_print.hpp"
#include "support/hostile_texts.hpp"

namespace quarn {
namespace {

// Checks the printed forms of log data against exact expected text: one row as a column line with
// and without colour, the Unicode upper-casing of its level, byte sizes, a page's JSON trailer and
// human footer, and the stats sparkline, SQL table and scan line of analytical answers. Most tests
// are tables of cases run in a loop, with SCOPED_TRACE naming the failing case. Rows and answers
// are given as raw JSON text, so non-objects, wrong member types and duplicate or escaped keys
// reach the renderers. The line tests share the k_plain and k_colour option sets.
constexpr PageOptions k_plain{};

// Joins count copies of text, or returns an empty string when count is zero; it repeats multi-byte
// characters such as "─", which std::string(n, c) cannot.
std::string repeat_text(std::string_view text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += text;
    return out;
}
// Only colour differs from k_plain, so a colour case and a plain case differ only in escape
// sequences.
constexpr PageOptions k_colour{.colour = true};

// The expected line is the time, the level padded to six columns, the origin padded to fourteen,
// each followed by a space, then the message; a longer origin is not cut, it only pushes the
// message right.
TEST(LogLine, Columns) {
    struct Case {
        const char* name;
        const char* row;
        PageOptions options;
        std::string line;
    };
    // createdAt is read in nanoseconds: 1704067200123456789 prints as 2024-01-01T00:00:00.123Z, -1
    // falls to 23:59:59 of the day before, and the float 5e9 (five seconds as nanoseconds) prints
    // 00:00:00, so it is not read as a time.
    const Case cases[] = {
        {"process and instance",
         R"({"createdAt":1704067200123456789,"level":"error","process":"web","instance":2,"message":"boom"})",
         k_plain, "00:00:00 ERROR  web/2          boom"},
        {"utc", R"({"createdAt":1704067200123456789,"level":"info","message":"m"})",
         PageOptions{.utc = true}, "2024-01-01T00:00:00.123Z INFO   -              m"},
        {"nothing at all", "{}", k_plain, "00:00:00 INFO   -              "},
        {"not an object", "[1]", PageOptions{.utc = true},
         "1970-01-01T00:00:00.000Z INFO   -              "},
        {"minus one", R"({"createdAt":-1})", k_plain, "23:59:59 INFO   -              "},
        {"float time", R"({"createdAt":5e9})", k_plain, "00:00:00 INFO   -              "},
        {"instance as text", R"({"process":"web","instance":"2"})", k_plain,
         "00:00:00 INFO   web            "},
        {"component", R"({"component":"scheduler","resourceId":"pod-1"})", k_plain,
         "00:00:00 INFO   scheduler      "},
        {"resource", R"({"resourceId":"pod-1","process":7})", k_plain,
         "00:00:00 INFO   pod-1          "},
        {"long origin", R"({"component":"a-very-long-component","message":"x"})", k_plain,
         "00:00:00 INFO   a-very-long-component x"},
        {"wide characters count once", R"({"component":"żółw","level":"ß"})", k_plain,
         "00:00:00 SS     żółw           "},
        {"warning", R"({"level":"warning"})", k_colour, "00:00:00 WARNING\x1b[0m -              "},
        {"warn colour", R"({"level":"warn"})", k_colour,
         "00:00:00 \x1b[33mWARN  \x1b[0m -              "},
        {"error colour", R"({"level":"error"})", k_colour,
         "00:00:00 \x1b[31mERROR \x1b[0m -              "},
        {"event colour", R"({"level":"event"})", k_colour,
         "00:00:00 \x1b[36mEVENT \x1b[0m -              "},
        {"capital WARN is not coloured", R"({"level":"WARN"})", k_colour,
         "00:00:00 WARN  \x1b[0m -              "},
        {"no colour", R"({"level":"warn"})", k_plain, "00:00:00 WARN   -              "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ApiRowText wraps the raw row text; a non-object such as "[1]" still renders, with every
        // column at its default.
        EXPECT_EQ(format_log_line(ApiRowText(c.row), c.options), c.line);
    }
}

// A row's message is whatever the app logged: with colour on only its colour
// sequences reach the terminal, and the line ends them; with colour off
// nothing reaches it.
TEST(LogLine, HostileMessagesInColourAndWithout) {
    for (const auto& text : test::hostile_texts()) {
        SCOPED_TRACE(text.name);
        // compact_json escapes the hostile text into valid JSON, so the formatter receives the
        // exact raw bytes as the message.
        const std::string text_of_row =
            compact_json(json{{"level", "error"}, {"message", text.raw}});
        const ApiRowText row(text_of_row);
        EXPECT_EQ(format_log_line(row, k_plain), "00:00:00 ERROR  -              " + text.shown);
        // A closing reset is expected after the message only when the raw text holds an escape
        // byte.
        EXPECT_EQ(format_log_line(row, k_colour),
                  "00:00:00 \x1b[31mERROR \x1b[0m -              " + text.in_colour() +
                      (text.raw.find('\x1b') != std::string::npos ? "\x1b[0m" : ""));
    }
}

// The level column upper-cases by the full mapping of the Unicode Character
// Database, in every script and plane.
TEST(UpperFull, FullUnicodeMapping) {
    // The mapping can lengthen text: "ß" becomes "SS", "ΐ" becomes three code points, titlecase
    // "ǅ" maps to "Ǆ"; digits, symbols and CJK pass unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"straße ǆ éà ÿ ω ς ж ё ſ ﬁ x1", "STRASSE Ǆ ÉÀ Ÿ Ω Σ Ж Ё S FI X1"},
        {"ǆ", "Ǆ"},
        {"ǅ", "Ǆ"},
        {"ȿ", "Ȿ"},
        {"ɐ", "Ɐ"},
        {"աբ", "ԱԲ"},
        {"ａｂ", "ＡＢ"},
        {"ⓐ", "Ⓐ"},
        {"𐐨", "𐐀"},
        {"ß", "SS"},
        {"ﬁ", "FI"},
        {"ŉ", "ʼN"},
        {"ΐ", "\u0399\u0308\u0301"},
        {"warn-ǆ-ａ-𐐨-ok", "WARN-Ǆ-Ａ-𐐀-OK"},
        {"ERROR Ω 7 ✓ 中", "ERROR Ω 7 ✓ 中"},
        {"", ""},
    };
    for (const auto& [level, upper] : cases) {
        SCOPED_TRACE(level);
        EXPECT_EQ(upper_full(level), upper);
    }
}

// The README names the Unicode version the table was built from.
TEST(UpperFull, ReadmeNamesTheUnicodeVersion) {
    // If the README cannot be opened the text is empty and the search fails, so a missing file
    // fails the test.
    std::ifstream readme(std::string(QUARN_SOURCE_DIR) + "/README.md");
    const std::string text{std::istreambuf_iterator<char>(readme), {}};
    const std::string named = "Unicode " + std::string(upper_case_unicode_version());
    EXPECT_NE(text.find(named), std::string::npos) << named;
}

// Below 1024 bytes the count is whole; the unit is chosen before rounding, so 1048575 bytes is
// 1023.999 KB and prints "1024.0 KB"; MB is the largest unit these cases reach.
TEST(ScanSize, Units) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741824, "1024.0 MB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(scan_size_text(bytes), text);
}

TEST(Trailer, DescribesThePage) {
    LogPage page;
    page.rows = LogRows(std::vector<json>(2, json::object()));
    page.cursor = "c9";
    page.meta = json{{"partial", false}, {"segmentsFetched", 1}};
    LogQuery query;
    query.since = 0;
    // Keys come out sorted; partial is true because the page has a cursor even though meta says
    // false, since 0 prints as the epoch and an unset until prints null.
    EXPECT_EQ(format_log_trailer(page, AppScope{"acme", "web"}, query),
              R"({"cursor":"c9","meta":{"partial":false,"segmentsFetched":1},"partial":true,)"
              R"("rows":2,"scope":{"app":"web","kind":"app"},"since":"1970-01-01T00:00:00.000Z",)"
              R"("until":null})");
    const struct {
        LogScope scope;
        const char* object;
    } scopes[] = {
        {PlatformScope{}, R"({"kind":"platform"})"},
        {ProjectScope{"p"}, R"({"kind":"project","project":"p"})"},
        {ResourceScope{"p", "pod-1"}, R"({"id":"pod-1","kind":"resource"})"},
    };
    for (const auto& s : scopes) {
        const json trailer = json::parse(format_log_trailer(LogPage{}, s.scope, LogQuery{}));
        EXPECT_EQ(compact_json(trailer["scope"]), s.object);
        EXPECT_EQ(trailer["partial"], false);
        EXPECT_EQ(trailer["rows"], 0);
        EXPECT_TRUE(trailer["since"].is_null());
        EXPECT_TRUE(trailer["meta"].is_null());
    }
    LogPage text_partial;
    text_partial.meta = json{{"partial", "true"}};
    // Only a boolean true marks a page partial; the string "true" does not.
    EXPECT_FALSE(page_is_partial(text_partial));
    text_partial.meta = json{{"partial", true}};
    EXPECT_TRUE(page_is_partial(text_partial));
}

// The footer appears when segments were listed or fetched; with both zero, or no meta at all, it
// is nullopt even if partial is true.
TEST(Footer, OnlyWhenSegmentsWereTouched) {
    LogPage page;
    page.rows = LogRows(std::vector<json>(5, json::object()));
    page.cursor = "c";
    page.meta = json{{"segmentsFetched", 3}, {"segmentsListed", 10}, {"bytesScanned", 2048}};
    EXPECT_EQ(format_page_footer(page),
              "5 rows · scanned 3/10 segments (2.0 KB) · ⚠ truncated — pass --cursor to continue");
    page.cursor.reset();
    EXPECT_EQ(format_page_footer(page), "5 rows · scanned 3/10 segments (2.0 KB)");
    page.meta = json{{"segmentsFetched", 0}, {"segmentsListed", 0}, {"partial", true}};
    EXPECT_EQ(format_page_footer(page), std::nullopt);
    page.meta.reset();
    EXPECT_EQ(format_page_footer(page), std::nullopt);
    // A missing segmentsFetched counts as 0 and negative bytes as 0 B; partial true shows the
    // truncation notice without a cursor.
    page.meta = json{{"segmentsListed", 1}, {"bytesScanned", -4}, {"partial", true}};
    page.rows = LogRows();
    EXPECT_EQ(format_page_footer(page),
              "0 rows · scanned 0/1 segments (0 B) · ⚠ truncated — pass --cursor to continue");
}

TEST(RenderStats, SparklineWindowTotalAndFacets) {
    const json answer = json::parse(R"({
        "buckets": [{"total": 0}, {"total": 1}, {"total": 500}, {"total": 1000},
                    {"total": 1.5}, {}, 7],
        "since": 0, "until": 60000000000, "total": 1501,
        "facets": {
            "level": {"error": 5, "info": 20, "warn": 5},
            "process-name": {"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "f": 6, "g": 7, "h": 0},
            "empty": {},
            "odd": 3
        }
    })");
    // One character per bucket scaled to the peak of 1000: 1 gives ▁, 500 gives ▅, and zero, 1.5,
    // a missing total and the bare 7 give a blank. Facet names are sorted and padded to ten
    // columns; values run by count descending with ties by name, at most six, so h 0 and a 1 drop;
    // the non-object "odd" is skipped and "empty" prints with no values.
    EXPECT_EQ(render_stats(answer),
              " ▁▅█   \n"
              "1970-01-01T00:00:00.000Z  →  1970-01-01T00:01:00.000Z   (peak 1000/bucket)\n"
              "1501 rows\n"
              "  empty      \n"
              "  level      info 20 · error 5 · warn 5\n"
              "  process-name g 7 · f 6 · e 5 · d 4 · c 3 · b 2\n");
}

TEST(RenderStats, FallbacksForOddShapes) {
    // A negative total prints as 0 rows; an unreadable until and a missing since leave their
    // places in the window line blank.
    EXPECT_EQ(render_stats(json::parse(R"({"buckets":[{"total":0}],"total":-3})")), "0 rows\n");
    EXPECT_EQ(render_stats(json::parse("[]")), "0 rows\n");
    EXPECT_EQ(render_stats(json::parse(R"({"buckets":[{"total":2}],"until":"x","total":2})")),
              "█\n  →     (peak 2/bucket)\n2 rows\n");
}

TEST(RenderSqlTable, WidthsCutsAndMissingCells) {
    const std::string long_cell(75, 'x');
    const json answer = {
        {"columns", json::array({"ts", 3, "msg", "n"})},
        {"rows", json::array({json{{"ts", "1"}, {"msg", long_cell}, {"n", 42}},
                              json{{"ts", nullptr}, {"msg", "é"}, {"n", "42"}},
                              json{{"msg", json{{"b", 1}, {"a", true}}}, {"n", 1.5}}, json(7)})},
    };
    const std::string rule60 = [] {
        std::string r;
        for (int i = 0; i < 60; ++i) r += "─";
        return r;
    }();
    // The non-string column 3 is skipped; a column is as wide as its widest shown cell or header,
    // capped at 60, so the 75-character cell is cut to 60 and "n" gets three for "1.5"; null,
    // missing cells and non-object rows show "—", and object cells print as compact JSON with
    // sorted keys.
    EXPECT_EQ(render_sql_table(answer), "ts  msg" + std::string(57, ' ') + "  n  \n" + "──  " +
                                            rule60 + "  ───\n" + "1   " + std::string(60, 'x') +
                                            "  42 \n" + "—   é" + std::string(59, ' ') + "  42 \n" +
                                            "—   {\"a\":true,\"b\":1}" + std::string(44, ' ') +
                                            "  1.5\n" + "—   —" + std::string(59, ' ') + "  —  \n");
}

// Column names, cells and facet values come from the logs themselves; widths
// count the text as shown.
TEST(Renderings, PlatformTextsAreShownInert) {
    const json table = {
        {"columns", {"c\x1b[2J"}},
        {"rows", {{{"c\x1b[2J", "a\nb\x07"}}, {{"c\x1b[2J", {{"k", "\xC2\x9B"}}}}}}};
    // Control bytes are shown escaped (ESC as \e, newline as \n, BEL and the C1 byte as \xNN), and
    // widths count that shown text: the 12-character "{"k":"\x9b"}" sets the column width.
    EXPECT_EQ(render_sql_table(table),
              "c\\e[2J      \n────────────\na\\nb\\x07    \n{\"k\":\"\\x9b\"}\n");
    const json stats = {{"total", 1}, {"facets", {{"p\ra", {{"/x\x1b]0;t\x07", 1}}}}}};
    EXPECT_EQ(render_stats(stats), "1 rows\n  p\\ra       /x\\e]0;t\\x07 1\n");
}

TEST(RenderSqlTable, HeaderOnlyAndNonObjects) {
    EXPECT_EQ(render_sql_table(json{{"columns", {"a", "bb"}}}), "a  bb\n─  ──\n");
    // A non-object answer gives an empty header and an empty rule.
    EXPECT_EQ(render_sql_table(json("x")), "\n\n");
}

// The answers are rendered from their text as they came: white space
// anywhere, keys written twice (the last counts, as in the reader's tree),
// escaped keys, cells far longer than a column.
TEST(Renderings, FromTheTextAsItCame) {
    std::string long_list = "[0";
    for (int i = 1; i < 1000; ++i) long_list += ", " + std::to_string(i);
    long_list += "]";
    const std::string table = R"( { "rows" : [ {"a":1, "a":2, "b\u0031":"x"}, {"b1":)" + long_list +
                              R"(} ], "columns" : ["a"], "columns": ["b\u0031", 7, "a"] } )";
    // The second "columns" counts, so the columns are "b1" (the escaped key) and "a", 7 skipped;
    // the row's later "a":2 wins, and the long list is cut to the first 60 characters of its
    // compact form.
    EXPECT_EQ(render_sql_table(CheckedJson{table}),
              "b1" + std::string(58, ' ') + "  a\n" + repeat_text("─", 60) + "  ─\n" + "x" +
                  std::string(59, ' ') + "  2\n" +
                  compact_json(json::parse(long_list)).substr(0, 60) + "  —\n");
    const std::string stats =
        R"({"total":1, "facets":{"lvl":{"x":1,"y":2,"x":3}, "lvl":{"x":1,"y":2,"\u0078":3}},)"
        R"( "total" : 5, "buckets":[{"total":4},{"total":1,"total":8}], "since":-0})";
    // Total 5, the second lvl facet with its later x of 3, and buckets of 4 and 8 (the later
    // total) drawn as ▅█; since -0 reads as the epoch.
    EXPECT_EQ(
        render_stats(CheckedJson{stats}),
        "▅█\n1970-01-01T00:00:00.000Z  →     (peak 8/bucket)\n5 rows\n  lvl        x 3 · y 2\n");
    const std::string meta =
        R"({"meta":{"segmentsFetched":1},"meta":{"segmentsFetched":2,)"
        R"("segmentsListed":2,"bytesScanned":-0,"partial":true,"partial":false}})";
    // The second meta wins; bytesScanned -0 is 0 B and the later partial false leaves out the
    // budget warning.
    EXPECT_EQ(scan_meta_line(CheckedJson{meta}), "scanned 2/2 segments (0 B)");
}

TEST(ScanMetaLine, FromTheAnswersMeta) {
    // Without a meta member, or for a non-object answer, there is no line; a null meta prints
    // zeros.
    EXPECT_EQ(scan_meta_line(json::object()), std::nullopt);
    EXPECT_EQ(scan_meta_line(json("x")), std::nullopt);
    EXPECT_EQ(scan_meta_line(json{{"meta", nullptr}}), "scanned 0/0 segments (0 B)");
    EXPECT_EQ(
        scan_meta_line(json::parse(
            R"({"meta":{"segmentsFetched":2,"segmentsListed":4,"bytesScanned":1536,"partial":true}})")),
        "scanned 2/4 segments (1.5 KB) · ⚠ the scan budget bit — this answer covers only "
        "part of the window");
}

}  // namespace
}  // namespace quarn
