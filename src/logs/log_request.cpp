/*
 * Builds the requests for the three log reads from a LogScope and a LogQuery. query_string visits
 * the scope for the leading parameters, then adds the fixed parameters, the limit text, each text
 * filter that is set (percent-encoded, in table order) and the numeric bounds that are set. The
 * row feed and the histogram paths differ only in their prefix and in what fills `limit`.
 * analytics_body sends the scope as JSON members beside the statement and the time bounds, with
 * none of the text filters.
 */
#include "logs/log_request.hpp"

#include <array>

#include "api/request.hpp"

namespace quarn {

namespace {

// A pointer to one optional text member of LogQuery with its parameter name, so one loop handles
// every text filter and the cursor.
struct TextFilter {
    std::optional<std::string> LogQuery::*field;
    const char* key;
};

// The text filters in the order they are sent.
constexpr std::array<TextFilter, 9> k_text_filters{{
    {&LogQuery::level, "level"},
    {&LogQuery::source, "source"},
    {&LogQuery::stream, "stream"},
    {&LogQuery::process, "process"},
    {&LogQuery::instance, "instance"},
    {&LogQuery::component, "component"},
    {&LogQuery::node, "nodeId"},
    {&LogQuery::q, "q"},
    {&LogQuery::cursor, "cursor"},
}};

// The resource scope is sent as the project scope plus a `resource` parameter; every text from a
// scope is percent-encoded.
struct ScopeParams {
    std::string operator()(const ResourceScope& s) const {
        return "scope=project&scopeId=" + urlencode(s.project) + "&resource=" + urlencode(s.id);
    }
    std::string operator()(const AppScope& s) const {
        return "scope=app&scopeId=" + urlencode(s.project) + "&app=" + urlencode(s.app);
    }
    std::string operator()(const ProjectScope& s) const {
        return "scope=project&scopeId=" + urlencode(s.project);
    }
    std::string operator()(const PlatformScope&) const { return "scope=platform"; }
};

// Writes into the body it holds by reference; only the platform scope sets `scope`, the others
// give `scopeId` and, where they have one, `resource` or `app`.
struct BodyScope {
    json& body;
    void operator()(const ResourceScope& s) const {
        body["scopeId"] = s.project;
        body["resource"] = s.id;
    }
    void operator()(const AppScope& s) const {
        body["scopeId"] = s.project;
        body["app"] = s.app;
    }
    void operator()(const ProjectScope& s) const { body["scopeId"] = s.project; }
    void operator()(const PlatformScope&) const { body["scope"] = "platform"; }
};

// Numbers need no encoding; an absent value adds nothing, so the server sees no parameter rather
// than an empty one.
void append_number(std::string& out, const char* key, const std::optional<std::int64_t>& value) {
    if (value) out += std::string("&") + key + "=" + std::to_string(*value);
}

// Everything after "?"; `limit_text` is the page size or the bucket count.
std::string query_string(const LogScope& scope, const LogQuery& query,
                         const std::string& limit_text) {
    // Example: ProjectScope "p" with level "error", since 5 and the default limit gives
    // "scope=project&scopeId=p&excludeAudit=true&limit=200&level=error&since=5".
    std::string out = std::visit(ScopeParams{}, scope);
    out += "&excludeAudit=true&limit=" + limit_text;
    for (const auto& filter : k_text_filters) {
        const auto& value = query.*filter.field;
        if (value) out += std::string("&") + filter.key + "=" + urlencode(*value);
    }
    append_number(out, "severityMin", query.severity_min);
    append_number(out, "since", query.since);
    append_number(out, "until", query.until);
    return out;
}

}  // namespace

std::string logs_query_path(const LogScope& scope, const LogQuery& query) {
    return "/v1/logs?" + query_string(scope, query, std::to_string(query.limit));
}

// The bucket count takes the place of the page size; the filters and bounds are the same as for
// the row feed.
std::string stats_query_path(const LogScope& scope, const LogQuery& query, std::uint64_t buckets) {
    return "/v1/logs/stats?" + query_string(scope, query, std::to_string(buckets));
}

json analytics_body(const LogScope& scope, const LogQuery& query, const std::string& statement) {
    json body = json::object();
    body["sql"] = statement;
    std::visit(BodyScope{body}, scope);
    // Only the bounds go with the statement; the query's filters, cursor and limit are not sent.
    if (query.since) body["since"] = *query.since;
    if (query.until) body["until"] = *query.until;
    return body;
}

}  // namespace quarn
