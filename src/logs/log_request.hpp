// Whose log stream one read addresses (LogScope) and which part of it
// (LogQuery), and the three request shapes built from them: the row feed,
// the histogram and the body of a SQL query. The builders are pure; every
// text from the command line reaches a query string percent-encoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "output/output.hpp"

namespace quarn {

// One resource of a project; addressed inside the project scope.
struct ResourceScope {
    std::string project;
    std::string id;
};
struct AppScope {
    std::string project;
    std::string app;
};
struct ProjectScope {
    std::string project;
};
// The operator scope: the platform's own components and node daemons.
struct PlatformScope {};

using LogScope = std::variant<ResourceScope, AppScope, ProjectScope, PlatformScope>;

struct LogQuery {
    std::optional<std::int64_t> severity_min;
    std::optional<std::int64_t> since;  // nanoseconds since the epoch
    std::optional<std::int64_t> until;
    std::optional<std::string> level;
    std::optional<std::string> source;
    std::optional<std::string> stream;
    std::optional<std::string> process;
    std::optional<std::string> instance;
    std::optional<std::string> component;
    std::optional<std::string> node;
    std::optional<std::string> q;
    std::optional<std::string> cursor;
    std::int64_t limit = 200;
};

// "/v1/logs?..." for api_get_page.
std::string logs_query_path(const LogScope& scope, const LogQuery& query);
// "/v1/logs/stats?...": the same parameters, `limit` carrying the bucket count.
std::string stats_query_path(const LogScope& scope, const LogQuery& query, std::uint64_t buckets);
// The body of POST /v1/logs/query: the scope, the statement and the bounds.
json analytics_body(const LogScope& scope, const LogQuery& query, const std::string& statement);

}  // namespace quarn
