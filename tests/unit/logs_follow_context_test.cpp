#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(FollowHelpers, IdsTimesAndDuplicates) {
    const auto page =
        rows({R"({"id":"a","createdAt":5})", R"({"id":7,"createdAt":9.5})", R"({"createdAt":-3})",
              R"("x")", R"({"id":"b","createdAt":18446744073709551615})"});
    EXPECT_EQ(collect_row_ids(page), (SeenIds{"a", "b"}));
    EXPECT_EQ(max_created_at(page), 5);
    EXPECT_EQ(max_created_at(rows({R"({"createdAt":-3})", R"({"createdAt":-9})"})), -3);
    EXPECT_EQ(max_created_at(rows({R"({})"})), std::nullopt);

    SeenIds seen{"a"};
    auto polled = rows({R"({"id":"a"})", R"({"id":"c","n":1})", R"({"id":"c","n":2})", R"({"m":1})",
                        R"({"id":1})"});
    drop_seen_rows(polled, seen);
    EXPECT_EQ(dump(polled), R"([{"id":"c","n":1},{"m":1},{"id":1}])");
    EXPECT_EQ(seen, (SeenIds{"a", "c"}));
}

TEST(FollowPoll, AsksAfterTheResumePointAndNeverMovesItBack) {
    ScriptedReader script;
    script.answers.push_back(
        LogPage{rows({R"({"id":"new","createdAt":50})", R"({"id":"old","createdAt":99})"}),
                "ignored", json::object()});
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

TEST(FollowPoll, FailureEndsTheLoop) {
    ScriptedReader script;
    script.answers.push_back(Err{make_error(ErrorKind::budget_exhausted, "quota")});
    auto result = poll_once(script.reader(), PlatformScope{}, *std::make_unique<LogQuery>(),
                            *std::make_unique<FollowState>(), PageOptions{});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::budget_exhausted);
}

TEST(SortNewestFirst, StableWithZeroForUnreadableTimes) {
    auto list = rows({R"({"n":1,"createdAt":5})", R"({"n":2})", R"({"n":3,"createdAt":-2})",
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
    EXPECT_EQ(dump(merged->rows.values()),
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
