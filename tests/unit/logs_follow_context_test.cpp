#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/json_read.hpp"
#include "logs/context.hpp"
#include "logs/follow.hpp"

namespace quarn {
namespace {

json row(const char* text) { return json::parse(text); }

std::vector<json> rows(std::initializer_list<const char*> texts) {
    std::vector<json> out;
    for (const char* text : texts) out.push_back(row(text));
    return out;
}

std::string dump(const std::vector<json>& list) { return compact_json(json(list)); }

std::string dump(const LogRows& rows) {
    std::vector<json> list;
    for (std::size_t i = 0; i < rows.size(); ++i) list.push_back(json::parse(rows.text(i)));
    return dump(list);
}

// Answers reads from a script and records the paths asked for.
struct ScriptedReader {
    std::vector<Result<LogPage>> answers;
    std::vector<std::string> paths;

    PageReader reader() {
        return [this](const std::string& path) -> Result<LogPage> {
            paths.push_back(path);
            const std::size_t index = std::min(paths.size(), answers.size()) - 1;
            return answers[index];
        };
    }
};

// One poll printing JSON lines; what it printed.
Result<std::string> poll_json(const PageReader& reader, LogQuery& query, FollowState& state) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto polled = poll_once(reader, PlatformScope{}, query, state, PageOptions{.json = true});
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    if (!polled) return Err{std::move(polled).error()};
    return out;
}

TEST(FollowHelpers, IdsTimesAndDuplicates) {
    const auto page =
        rows({R"({"id":"a","createdAt":5})", R"({"id":7,"createdAt":9.5})", R"({"createdAt":-3})",
              R"("x")", R"({"id":"b","createdAt":18446744073709551615})"});
    EXPECT_EQ(collect_row_ids(page), (SeenIds{{"a", 5}, {"b", std::nullopt}}));
    EXPECT_EQ(max_created_at(page), 5);
    EXPECT_EQ(max_created_at(rows({R"({"createdAt":-3})", R"({"createdAt":-9})"})), -3);
    EXPECT_EQ(max_created_at(rows({R"({})"})), std::nullopt);

    SeenIds seen{{"a", 1}};
    LogRows polled = rows({R"({"id":"a"})", R"({"id":"c","n":1})", R"({"id":"c","n":2})",
                           R"({"m":1})", R"({"id":1})"});
    drop_seen_rows(polled, seen);
    EXPECT_EQ(dump(polled), R"([{"id":"c","n":1},{"m":1},{"id":1}])");
    EXPECT_EQ(seen, (SeenIds{{"a", 1}, {"c", std::nullopt}}));
}

// Follow reads a row's id and time from its text; they must be what the JSON
// readers find in the tree of that text, whatever the row's shape.
TEST(FollowHelpers, ReadIdsAndTimesAsTheTreeReadersDo) {
    std::vector<std::string> shapes;
    for (const char* id : {R"("a")", R"("a\"b\\c\/\u00e9\ud83d\ude80\u0000\n")", "7", "null",
                           "true", R"({"id":"inner"})", R"(["a"])"})
        shapes.push_back(std::string(R"({"id":)") + id + R"(,"createdAt":1})");
    for (const char* time :
         {"5", "-8", "9.5", "1e3", "1E3", "1.0", "-0", "-0.0", "9223372036854775807",
          "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
          "18446744073709551615", "123456789012345678901234567890", R"("5")", "null", "[1]",
          R"({"createdAt":1})"})
        shapes.push_back(std::string(R"({"id":"t","createdAt":)") + time + "}");
    for (const char* whole : {
             R"({ "id" : "spaced" , "createdAt" : -8 })",
             R"({"id":"a","id":"b","createdAt":1,"createdAt":2})",
             R"({"id":"a","id":7,"createdAt":1,"createdAt":1.5})",
             R"({"id":7,"id":"last","createdAt":1.5,"createdAt":3})",
             R"({"\u0069d":"escaped key","created\u0041t":3})",
             R"({"id":"x","\u0069d":"y"})",
             R"({"attributes":{"id":"inner","createdAt":4}})",
             R"({"Id":"a","id ":"b","created_at":1,"createdAt ":2})",
             R"({})",
             R"("id")",
             R"(["id","a"])",
             R"(5)",
         })
        shapes.push_back(whole);
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape);
        const LogRows text = LogRows::from_json_array("[" + shape + "]").value();
        ASSERT_EQ(text.size(), 1u);
        const json tree = json::parse(shape);
        const auto id = string_member(tree, "id");
        const auto created = int64_member(tree, "createdAt");
        SeenIds expected;
        if (id) expected.emplace(*id, created);
        EXPECT_EQ(collect_row_ids(text), expected);
        EXPECT_EQ(max_created_at(text), created);
    }
}

// The first page's ids are gathered without one for every row: only those at
// its newest time or without a time, and no more than a poll holds. They are
// what forget_rows_before keeps of all its ids; only when there are more of
// them than that do the ids first returned older and brought again at the
// newest time count among them (and the set starts empty).
TEST(FollowHelpers, FirstPageKeepsOnlyTheIdsAtItsNewestTime) {
    const std::vector<std::vector<const char*>> pages = {
        {},
        {R"({"id":"a","createdAt":5})", R"({"id":"b","createdAt":9})", R"({"id":"c"})",
         R"({"id":7,"createdAt":9})", R"({"createdAt":9})", R"("x")"},
        // An id first older and then at the newest time, first at the newest
        // time and then older, first without a time and then at the newest.
        {R"({"id":"a","createdAt":5})", R"({"id":"a","createdAt":9})",
         R"({"id":"b","createdAt":9})", R"({"id":"b","createdAt":2})", R"({"id":"c"})",
         R"({"id":"c","createdAt":9})", R"({"id":"d","createdAt":9})", R"({"id":"d"})",
         R"({"id":"e","createdAt":1})", R"({"id":"e","createdAt":1})"},
        {R"({"id":"x"})", R"({"id":"y"})", R"({"id":"z"})", R"({"id":"x","createdAt":1.5})"},
    };
    for (std::size_t p = 0; p < pages.size(); ++p) {
        std::vector<json> list;
        for (const char* text : pages[p]) list.push_back(row(text));
        const LogRows page(list);
        const std::int64_t resume = max_created_at(page).value_or(100);
        std::set<std::string> at_resume;  // the ids of rows at the newest time or without one
        for (const json& r : list) {
            const auto id = string_member(r, "id");
            const auto created = int64_member(r, "createdAt");
            if (id && (!created || *created >= resume)) at_resume.insert(*id);
        }
        for (const std::size_t most : {0u, 1u, 2u, 3u, 4u, 50'000u}) {
            SCOPED_TRACE(std::to_string(p) + " " + std::to_string(most));
            SeenIds expected = collect_row_ids(page);
            forget_rows_before(expected, resume, {}, most);
            if (at_resume.size() > most) expected.clear();
            EXPECT_EQ(ids_at_resume_point(page, resume, most), expected);
        }
    }
    std::vector<json> list;
    for (const char* text : pages[2]) list.push_back(row(text));
    EXPECT_EQ(start_follow(LogPage{LogRows(list), {}, {}}, 1).seen,
              (SeenIds{{"b", 9}, {"c", 9}, {"d", 9}}));
}

TEST(FollowPoll, AsksAfterTheResumePointAndNeverMovesItBack) {
    ScriptedReader script;
    script.answers.push_back(
        LogPage{rows({R"({"id":"new","createdAt":50})", R"({"id":"old","createdAt":99})"}),
                {},
                json::object()});
    script.answers.push_back(LogPage{rows({R"({"id":"x","createdAt":10})"}), {}, {}});
    LogQuery query;
    query.until = 5;
    query.cursor = "c";
    query.level = "error";
    FollowState state = start_follow(LogPage{rows({R"({"id":"old","createdAt":40})"}), {}, {}}, 7);
    EXPECT_EQ(state.resume_point, 40);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(poll_once(script.reader(), PlatformScope{}, query, state, PageOptions{}));
    ASSERT_TRUE(poll_once(script.reader(), PlatformScope{}, query, state, PageOptions{}));
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(script.paths[0],
              "/v1/logs?scope=platform&excludeAudit=true&limit=200&level=error&since=41");
    EXPECT_EQ(script.paths[1],
              "/v1/logs?scope=platform&excludeAudit=true&limit=200&level=error&since=51");
    EXPECT_EQ(state.resume_point, 50);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);

    EXPECT_EQ(start_follow(LogPage{rows({R"({"id":"a"})"}), {}, {}}, 7).resume_point, 7);
}

// A burst of ten rows between two polls with --limit 3: the answer comes in
// four pages linked by their cursors, newest first.
TEST(FollowPoll, ReadsEveryPageOfABurstBeforeMovingOn) {
    ScriptedReader script;
    std::vector<json> burst;
    for (int i = 10; i >= 1; --i)
        burst.push_back({{"id", "r" + std::to_string(i)}, {"createdAt", 100 + i}, {"message", i}});
    for (std::size_t first = 0; first < burst.size(); first += 3) {
        const std::size_t last = std::min(first + 3, burst.size());
        LogPage page{
            LogRows(std::vector<json>(burst.begin() + first, burst.begin() + last)), {}, {}};
        if (last < burst.size()) page.cursor = "c" + std::to_string(last);
        script.answers.push_back(page);
    }
    script.answers.push_back(LogPage{rows({R"({"id":"r10","createdAt":110})"}), {}, {}});
    LogQuery query;
    query.limit = 3;
    FollowState state = start_follow(LogPage{}, 100);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(
        poll_once(script.reader(), PlatformScope{}, query, state, PageOptions{.json = true}));
    ASSERT_TRUE(
        poll_once(script.reader(), PlatformScope{}, query, state, PageOptions{.json = true}));
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();

    ASSERT_EQ(script.paths.size(), 5u);
    const std::string first_poll = "/v1/logs?scope=platform&excludeAudit=true&limit=3&";
    EXPECT_EQ(script.paths[0], first_poll + "since=101");
    EXPECT_EQ(script.paths[1], first_poll + "cursor=c3&since=101");
    EXPECT_EQ(script.paths[3], first_poll + "cursor=c9&since=101");
    EXPECT_EQ(script.paths[4], "/v1/logs?scope=platform&excludeAudit=true&limit=3&since=111");
    std::vector<std::string> printed;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        printed.push_back(json::parse(line)["id"].get<std::string>());
    EXPECT_EQ(printed, (std::vector<std::string>{"r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8",
                                                 "r9", "r10"}));
    EXPECT_EQ(state.resume_point, 110);
}

TEST(FollowPoll, ACursorThatComesRoundAgainEndsThePoll) {
    ScriptedReader script;
    script.answers.push_back(LogPage{rows({R"({"id":"a","createdAt":5})"}), "loop", {}});
    script.answers.push_back(LogPage{rows({R"({"id":"b","createdAt":4})"}), "loop", {}});
    LogQuery query;
    FollowState state = start_follow(LogPage{}, 1);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(poll_once(script.reader(), PlatformScope{}, query, state, PageOptions{}));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(script.paths.size(), 2u);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
    EXPECT_FALSE(query.cursor);
}

// A platform that answers every cursor with another, on pages holding only
// rows already printed (or rows without an id, or none), would keep one poll
// reading, and holding what it read, for ever; such a page ends the poll.
TEST(FollowPoll, APageWithoutANewRowEndsThePoll) {
    struct Case {
        const char* name;
        const char* repeated_row;  // on every page after the first; empty: no row
    };
    const Case cases[] = {
        {"rows already printed", R"({"id":"a","createdAt":5})"},
        {"rows without an id", R"({"createdAt":5})"},
        {"empty pages", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int reads = 0;
        const PageReader reader = [&](const std::string&) -> Result<LogPage> {
            if (++reads > 100) return Err{make_error(ErrorKind::failure, "read without end")};
            const std::string cursor = "c" + std::to_string(reads);
            if (reads == 1) return LogPage{rows({R"({"id":"a","createdAt":5})"}), cursor, {}};
            return LogPage{*c.repeated_row ? rows({c.repeated_row}) : LogRows(), cursor, {}};
        };
        LogQuery query;
        FollowState state = start_follow(LogPage{}, 1);
        testing::internal::CaptureStdout();
        const auto polled = poll_once(reader, PlatformScope{}, query, state, PageOptions{});
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(polled) << polled.error().message;
        EXPECT_EQ(reads, 2);
        EXPECT_EQ(state.resume_point, 5);
    }
}

// A platform that answers every cursor with another page of new rows: the
// chain never ends, and the reader refuses once it has served more pages than
// the test reads. Each poll holds what its bound lets it (three pages by their
// rows, or one page by its bytes), prints it and leaves the rest of the chain
// to the next poll, which asks for it with the same query and the cursor
// where this one stopped; every row is printed once, and the ids remembered
// stay within two polls' rows, however the rows are dated.
TEST(FollowPoll, AChainWithoutEndIsPrintedAsItIsRead) {
    constexpr std::size_t k_page_rows = 20;
    constexpr std::size_t k_polls = 4;
    constexpr PollBound k_by_rows{.rows = 50, .bytes = 1 << 20};
    constexpr PollBound k_by_bytes{.rows = 1'000'000, .bytes = 1};
    struct Case {
        const char* name;
        const char* time;  // the member written after a row's id, "" for none
        bool counts_down;  // older rows down the chain, as the API sends them
        PollBound bound;
        std::size_t poll_pages;
    };
    const Case cases[] = {
        {"older rows down the chain", R"(,"createdAt":)", true, k_by_rows, 3},
        {"every row at one instant", R"(,"createdAt":5000)", false, k_by_rows, 3},
        {"rows without a time", "", false, k_by_rows, 3},
        {"a page past the bytes a poll holds", R"(,"createdAt":)", true, k_by_bytes, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> paths;
        const PageReader reader = [&](const std::string& path) -> Result<LogPage> {
            const std::size_t page = paths.size();
            paths.push_back(path);
            if (page >= k_polls * c.poll_pages)
                return Err{make_error(ErrorKind::failure, "read without end")};
            std::string text = "[";
            for (std::size_t i = 0; i < k_page_rows; ++i) {
                const std::size_t n = page * k_page_rows + i;
                text += (i ? ",{\"id\":\"r" : "{\"id\":\"r") + std::to_string(n) + '"' + c.time;
                if (c.counts_down) text += std::to_string(1'000'000'000 - n);
                text += '}';
            }
            return LogPage{
                LogRows::from_json_array(text + "]").value(), "c" + std::to_string(page + 1), {}};
        };
        LogQuery query;
        FollowState state = start_follow(LogPage{}, 0);
        state.bound = c.bound;
        const std::size_t poll_rows = c.poll_pages * k_page_rows;
        std::size_t largest_seen = 0;
        for (std::size_t poll = 1; poll <= k_polls; ++poll) {
            const auto polled = poll_json(reader, query, state);
            ASSERT_TRUE(polled) << polled.error().message;
            const std::string& out = *polled;
            ASSERT_EQ(paths.size(), poll * c.poll_pages);
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), poll_rows);
            // The poll's rows oldest first: the last row of its last page.
            EXPECT_EQ(json::parse(out.substr(0, out.find('\n')))["id"],
                      "r" + std::to_string(poll * poll_rows - 1));
            largest_seen = std::max(largest_seen, state.seen.size());
        }
        EXPECT_LE(largest_seen, 2 * poll_rows);
        const std::string chain = "/v1/logs?scope=platform&excludeAudit=true&limit=200&";
        EXPECT_EQ(paths[0], chain + "since=1");
        EXPECT_EQ(paths[c.poll_pages],
                  chain + "cursor=c" + std::to_string(c.poll_pages) + "&since=1");
        EXPECT_EQ(state.resume_point, c.counts_down ? 1'000'000'000 : c.time[0] ? 5'000 : 0);
    }
}

// A chain read by cursor, a poll holding `poll_pages` of its pages of two
// rows each: the first read without a cursor gives page 0, "cK" gives page K,
// each older than the one before, and page K's cursor is "c" and `next(K)`.
// Later reads without a cursor find no rows. Either a cursor comes round in a
// loop (the last page leads back into it) or the chain has no end and stops
// at what a chain may follow. However many polls the chain spans, it ends
// there: every row is printed once, the polls after it ask for the rows after
// the resume point, and a new chain starts with nothing remembered.
TEST(FollowPoll, AChainEndsWhereACursorComesRoundOrPastTheCursorsItMayFollow) {
    constexpr std::size_t k_polls = 12;
    const auto loop = [](std::size_t last, std::size_t back_to) {
        return [=](std::size_t page) { return page < last ? page + 1 : back_to; };
    };
    const auto without_end = [](std::size_t page) { return page + 1; };
    struct Case {
        const char* name;
        std::function<std::size_t(std::size_t)> next;
        std::size_t poll_pages;
        std::size_t last;         // the chain's last page read
        std::size_t chain_polls;  // the polls that read the chain
        std::size_t chain_cursors = PollBound{}.chain_cursors;
        std::size_t chain_cursor_bytes = PollBound{}.chain_cursor_bytes;
    };
    const Case cases[] = {
        {"a loop within one poll", loop(2, 1), 100, 2, 1},
        {"a loop of two, a page a poll", loop(2, 1), 1, 2, 3},
        {"a loop of three, two pages a poll", loop(3, 1), 2, 3, 2},
        {"a loop back into its middle", loop(3, 2), 1, 3, 4},
        {"past the cursors a chain follows", without_end, 1, 3, 4, 3},
        {"past them in one poll", without_end, 100, 3, 1, 3},
        {"past the text of its cursors", without_end, 1, 3, 4, 100, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> paths;
        const PageReader reader = [&](const std::string& path) -> Result<LogPage> {
            paths.push_back(path);
            const auto at = path.find("cursor=c");
            if (at == std::string::npos && paths.size() > 1) return LogPage{};
            const std::size_t page = at == std::string::npos ? 0 : std::stoul(path.substr(at + 8));
            std::vector<json> two;
            for (int i = 0; i < 2; ++i)
                two.push_back({{"id", "p" + std::to_string(page) + "-" + std::to_string(i)},
                               {"createdAt", 1'000 - 2 * static_cast<int>(page) - i}});
            return LogPage{LogRows(two), "c" + std::to_string(c.next(page)), {}};
        };
        FollowState state = start_follow(LogPage{}, 0);
        state.bound.rows = 2 * c.poll_pages;
        state.bound.chain_cursors = c.chain_cursors;
        state.bound.chain_cursor_bytes = c.chain_cursor_bytes;
        LogQuery query;
        std::map<std::string, int> printed;
        std::size_t most_cursors = 0;
        for (std::size_t poll = 0; poll < k_polls; ++poll) {
            const auto polled = poll_json(reader, query, state);
            ASSERT_TRUE(polled) << polled.error().message;
            const std::string& out = *polled;
            std::istringstream lines(out);
            for (std::string line; std::getline(lines, line);)
                ++printed[json::parse(line)["id"].get<std::string>()];
            most_cursors = std::max(most_cursors, state.chain_cursors.size());
        }
        std::map<std::string, int> once;
        for (std::size_t page = 0; page <= c.last; ++page)
            once["p" + std::to_string(page) + "-0"] = once["p" + std::to_string(page) + "-1"] = 1;
        EXPECT_EQ(printed, once);
        ASSERT_EQ(paths.size(), c.last + 1 + k_polls - c.chain_polls);
        EXPECT_EQ(paths[c.last + 1],
                  "/v1/logs?scope=platform&excludeAudit=true&limit=200&since=1001");
        EXPECT_EQ(most_cursors, std::min(c.last, c.chain_cursors));
        EXPECT_TRUE(state.chain_cursors.empty());
    }
}

// Tens of thousands of polls, each with new rows, two of them sharing the
// newest time, and one row of the poll before: the ids remembered are those
// at the resume point and those of the last answer, so the set stays as
// small as one poll's answer however long the follow runs.
TEST(FollowPoll, TheSeenSetStaysBoundedOverALongFollow) {
    constexpr int k_polls = 20'000;
    int poll = 0;
    const PageReader reader = [&](const std::string&) -> Result<LogPage> {
        ++poll;
        const std::int64_t at = 1'000 * poll;
        const std::string n = std::to_string(poll);
        return LogPage{LogRows(std::vector<json>{
                           {{"id", "a" + n}, {"createdAt", at}},
                           {{"id", "b" + n}, {"createdAt", at}},
                           {{"id", "c" + n}, {"createdAt", at - 1}},
                           {{"id", "b" + std::to_string(poll - 1)}, {"createdAt", at - 1'000}}}),
                       {},
                       {}};
    };
    LogQuery query;
    FollowState state = start_follow(LogPage{}, 0);
    std::size_t largest = 0;
    testing::internal::CaptureStdout();
    for (int i = 0; i < k_polls; ++i) {
        ASSERT_TRUE(poll_once(reader, PlatformScope{}, query, state, PageOptions{}));
        largest = std::max(largest, state.seen.size());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // The first poll also shows the "b0" row it is handed.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3 * k_polls + 1);
    EXPECT_EQ(largest, 4u);
    EXPECT_EQ(state.seen, (SeenIds{{"a20000", 20'000'000},
                                   {"b20000", 20'000'000},
                                   {"c20000", 19'999'999},
                                   {"b19999", 19'999'000}}));
}

TEST(FollowHelpers, IdsBeforeTheResumePointAreForgotten) {
    SeenIds seen{{"old", 4}, {"returned", 3}, {"at", 5}, {"new", 6}, {"undated", std::nullopt}};
    forget_rows_before(seen, 5, SeenIds{{"returned", 3}});
    EXPECT_EQ(seen, (SeenIds{{"returned", 3}, {"at", 5}, {"new", 6}, {"undated", 5}}));
    forget_rows_before(seen, 6, {});
    EXPECT_EQ(seen, (SeenIds{{"new", 6}}));
}

TEST(FollowPoll, FailureEndsTheLoop) {
    ScriptedReader script;
    script.answers.push_back(Err{make_error(ErrorKind::budget_exhausted, "quota")});
    auto result = poll_once(script.reader(), PlatformScope{}, *std::make_unique<LogQuery>(),
                            *std::make_unique<FollowState>(), PageOptions{});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::budget_exhausted);
}

TEST(SortNewestFirst, StableWithZeroForUnreadableTimes) {
    LogRows list = rows({R"({"n":1,"createdAt":5})", R"({"n":2})", R"({"n":3,"createdAt":-2})",
                         R"({"n":4,"createdAt":1.5})", R"({"n":5,"createdAt":9})", R"(3)"});
    sort_rows_newest_first(list);
    EXPECT_EQ(dump(list),
              R"([{"createdAt":9,"n":5},{"createdAt":5,"n":1},{"n":2},{"createdAt":1.5,"n":4},3,)"
              R"({"createdAt":-2,"n":3}])");
}

LogPage hit_page(int count, int first_hit = 0, int last_hit = 1000) {
    std::vector<json> hits;
    for (int i = 0; i < count; ++i) {
        json r = {{"createdAt", 1000 - i}};
        if (i >= first_hit && i <= last_hit) r["resourceId"] = "pod-" + std::to_string(i);
        hits.push_back(r);
    }
    LogPage page;
    page.rows = hits;
    return page;
}

TEST(HitContext, ReadsAtMostTwentyAndMarksPartial) {
    struct Case {
        const char* name;
        LogPage hits;
        std::size_t reads;
        bool partial;
    };
    LogPage with_cursor = hit_page(0);
    with_cursor.cursor = "c";
    const Case cases[] = {
        {"25 hits", hit_page(25), 20, true},         {"first hit at 20", hit_page(25, 20), 0, true},
        {"six hits", hit_page(25, 0, 5), 6, false},  {"empty", hit_page(0), 0, false},
        {"empty with cursor", with_cursor, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedReader script;
        script.answers.push_back(LogPage{});
        auto merged = fetch_hit_context(script.reader(), AppScope{"acme", "web"}, c.hits, 10, 50);
        ASSERT_TRUE(merged);
        EXPECT_EQ(script.paths.size(), c.reads);
        EXPECT_EQ(compact_json(*merged->meta),
                  c.partial ? R"({"partial":true})" : R"({"partial":false})");
        EXPECT_FALSE(merged->cursor);
    }
}

TEST(HitContext, MergesWithoutRepeatsAndSortsNewestFirst) {
    ScriptedReader script;
    script.answers.push_back(LogPage{rows({R"({"id":"b","createdAt":20})",
                                           R"({"id":"a","createdAt":10})", R"({"createdAt":15})"}),
                                     "next",
                                     {}});
    script.answers.push_back(LogPage{rows({R"({"id":"c","createdAt":30})",
                                           R"({"id":"b","createdAt":20})", R"({"createdAt":15})"}),
                                     {},
                                     json{{"partial", false}, {"segmentsFetched", 2}}});
    LogPage hits;
    hits.rows = rows({R"({"resourceId":"pod/1","createdAt":25,"nodeId":"n1"})",
                      R"({"resourceId":"pod/1","createdAt":12})"});
    hits.cursor = "more";
    auto merged = fetch_hit_context(script.reader(), ProjectScope{"acme"}, hits, 5, 50);
    ASSERT_TRUE(merged);
    EXPECT_EQ(script.paths[0],
              "/v1/logs?scope=project&scopeId=acme&resource=pod%2F1&excludeAudit=true&limit=50&"
              "since=20&until=30");
    EXPECT_EQ(script.paths[1],
              "/v1/logs?scope=project&scopeId=acme&resource=pod%2F1&excludeAudit=true&limit=50&"
              "since=7&until=17");
    EXPECT_EQ(dump(merged->rows),
              R"([{"createdAt":30,"id":"c"},{"createdAt":20,"id":"b"},{"createdAt":15},)"
              R"({"createdAt":15},{"createdAt":10,"id":"a"}])");
    EXPECT_EQ(compact_json(*merged->meta), R"({"partial":true,"segmentsFetched":2})");
}

TEST(HitContext, PlatformScopeReadsByNode) {
    ScriptedReader script;
    script.answers.push_back(LogPage{{}, {}, json("odd meta")});
    LogPage hits;
    hits.rows = rows({R"({"resourceId":"r","createdAt":100,"nodeId":"n 1"})",
                      R"({"resourceId":"r","createdAt":100,"nodeId":3})",
                      R"({"createdAt":100,"nodeId":"n2"})"});
    auto merged = fetch_hit_context(script.reader(), PlatformScope{}, hits, 0, 10);
    ASSERT_TRUE(merged);
    ASSERT_EQ(script.paths.size(), 2u);
    EXPECT_EQ(
        script.paths[0],
        "/v1/logs?scope=platform&excludeAudit=true&limit=10&nodeId=n%201&since=100&until=100");
    EXPECT_EQ(script.paths[1],
              "/v1/logs?scope=platform&excludeAudit=true&limit=10&since=100&until=100");
    EXPECT_EQ(compact_json(*merged->meta), R"("odd meta")");
}

TEST(HitContext, AFailedReadFailsTheWhole) {
    ScriptedReader script;
    script.answers.push_back(LogPage{rows({R"({"id":"a"})"}), {}, {}});
    script.answers.push_back(Err{make_error(ErrorKind::not_found, "gone")});
    script.answers.push_back(LogPage{});
    auto merged = fetch_hit_context(script.reader(), AppScope{"p", "a"}, hit_page(3), 1, 1);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().message, "gone");
    EXPECT_EQ(script.paths.size(), 2u);
}

TEST(HitContext, HugeWindowsClampInsteadOfWrapping) {
    ScriptedReader script;
    script.answers.push_back(LogPage{});
    LogPage hits;
    hits.rows = rows({R"({"resourceId":"r","createdAt":-9000000000000000000})"});
    ASSERT_TRUE(fetch_hit_context(script.reader(), ProjectScope{"p"}, hits,
                                  std::numeric_limits<std::int64_t>::max(), 1));
    EXPECT_NE(script.paths[0].find("since=-9223372036854775808&until=223372036854775807"),
              std::string::npos);
}

}  // namespace
}  // namespace quarn
