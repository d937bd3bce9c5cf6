/*
 * Checks the exact text that logs_query_path, stats_query_path and analytics_body build from a log
 * scope and a LogQuery. Query parameters come in a fixed order: scope, scopeId, app or resource,
 * excludeAudit=true, then limit, which is 200 when unset. The optional filters follow, with since
 * and until last. A ResourceScope is sent as scope=project plus a resource parameter, and values
 * are percent-encoded except unreserved characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "logs/log_request.hpp"

namespace quarn {
namespace {

// Sets only level and since and leaves every other member at its default, so the cases show which
// parameters appear when a filter is absent.
LogQuery query_with(std::optional<std::string> level, std::optional<std::int64_t> since) {
    LogQuery query;
    query.level = std::move(level);
    query.since = since;
    return query;
}

TEST(LogsQueryPath, ScopesAndOrderOfParameters) {
    struct Case {
        const char* name;
        LogScope scope;
        LogQuery query;
        const char* path;
    };
    // Sets every filter at once so that one expected path pins their whole relative order; the
    // negative limit and since show that numbers are copied through without range checks.
    LogQuery every_filter;
    every_filter.severity_min = 13;
    every_filter.since = -5;
    every_filter.until = 7;
    every_filter.source = "container";
    every_filter.stream = "stderr";
    every_filter.process = "web";
    every_filter.instance = "0";
    every_filter.component = "scheduler";
    every_filter.node = "n1";
    every_filter.q = "a b&c=d/é-._~";
    every_filter.cursor = "abc";
    every_filter.limit = -3;
    // An empty but present level still yields level=, so presence rather than content decides
    // whether a parameter is written.
    LogQuery empty_level;
    empty_level.level = "";
    const Case cases[] = {
        {"app", AppScope{"acme", "web"}, query_with("error", 1000),
         "/v1/logs?scope=app&scopeId=acme&app=web&excludeAudit=true&limit=200&level=error&"
         "since=1000"},
        {"platform", PlatformScope{}, query_with({}, 42),
         "/v1/logs?scope=platform&excludeAudit=true&limit=200&since=42"},
        {"project", ProjectScope{"my proj"}, query_with({}, {}),
         "/v1/logs?scope=project&scopeId=my%20proj&excludeAudit=true&limit=200"},
        {"resource", ResourceScope{"acme", "pod-1/x"}, query_with({}, {}),
         "/v1/logs?scope=project&scopeId=acme&resource=pod-1%2Fx&excludeAudit=true&limit=200"},
        {"every filter", AppScope{"a", "w"}, every_filter,
         "/v1/logs?scope=app&scopeId=a&app=w&excludeAudit=true&limit=-3&source=container&"
         "stream=stderr&process=web&instance=0&component=scheduler&nodeId=n1&"
         "q=a%20b%26c%3Dd%2F%C3%A9-._~&cursor=abc&severityMin=13&since=-5&until=7"},
        {"empty level", ProjectScope{""}, empty_level,
         "/v1/logs?scope=project&scopeId=&excludeAudit=true&limit=200&level="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(logs_query_path(c.scope, c.query), c.path);
    }
}

// The bucket count 30 takes the limit slot in place of 500, while cursor and the other filters are
// still sent.
TEST(StatsQueryPath, BucketsReplaceThePageSize) {
    LogQuery query = query_with("error", 1000);
    query.limit = 500;
    query.cursor = "c1";
    EXPECT_EQ(stats_query_path(AppScope{"acme", "web"}, query, 30),
              "/v1/logs/stats?scope=app&scopeId=acme&app=web&excludeAudit=true&limit=30&"
              "level=error&cursor=c1&since=1000");
}

// q, cursor and severity_min are set but dropped from the body. The project case carries only
// scopeId, and the platform case carries scope in place of scopeId.
TEST(AnalyticsBody, OnlyScopeStatementAndBounds) {
    LogQuery query = query_with("error", 1000);
    query.q = "x";
    query.cursor = "c";
    query.severity_min = 9;
    EXPECT_EQ(compact_json(analytics_body(AppScope{"acme", "web"}, query, "select 1")),
              R"({"app":"web","scopeId":"acme","since":1000,"sql":"select 1"})");
    query.until = 2000;
    EXPECT_EQ(compact_json(analytics_body(ResourceScope{"acme", "pod-1"}, query, "s")),
              R"({"resource":"pod-1","scopeId":"acme","since":1000,"sql":"s","until":2000})");
    EXPECT_EQ(compact_json(analytics_body(ProjectScope{"acme"}, LogQuery{}, "s")),
              R"({"scopeId":"acme","sql":"s"})");
    EXPECT_EQ(compact_json(analytics_body(PlatformScope{}, LogQuery{}, "s")),
              R"({"scope":"platform","sql":"s"})");
}

}  // namespace
}  // namespace quarn
