#include "logs/context.hpp"

#include <algorithm>
#include <limits>

#include "api/json_read.hpp"
#include "logs/page_print.hpp"

namespace quarn {

namespace {

struct Hit {
    std::string resource_id;
    std::int64_t created_at = 0;
    std::optional<std::string> node_id;
};

std::optional<Hit> read_hit(const json& row) {
    auto resource = string_member(row, "resourceId");
    const auto created = int64_member(row, "createdAt");
    if (!resource || !created) return std::nullopt;
    return Hit{*std::move(resource), *created, string_member(row, "nodeId")};
}

// The window reaches past the representable instants only for absurd
// `--context` values; clamp instead of wrapping around.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (!__builtin_add_overflow(a, b, &out)) return out;
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

// The stream of the one resource that wrote the hit; on the platform scope,
// the node that shipped it.
LogScope context_scope(const LogScope& scope, const Hit& hit, LogQuery& query) {
    if (std::holds_alternative<PlatformScope>(scope)) {
        query.node = hit.node_id;
        return PlatformScope{};
    }
    const std::string project = std::visit(
        [](const auto& s) -> std::string {
            if constexpr (requires { s.project; }) return s.project;
            return {};
        },
        scope);
    return ResourceScope{project, hit.resource_id};
}

std::int64_t sort_key(const json& row) { return int64_member(row, "createdAt").value_or(0); }

}  // namespace

void sort_rows_newest_first(std::vector<json>& rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const json& a, const json& b) { return sort_key(a) > sort_key(b); });
}

Result<LogPage> fetch_hit_context(const PageReader& read_page, const LogScope& scope,
                                  const LogPage& hits, std::int64_t window, std::int64_t limit) {
    bool partial = page_is_partial(hits);
    std::optional<json> meta;
    SeenIds seen;
    std::vector<json> merged;
    for (std::size_t position = 0; position < hits.rows.size(); ++position) {
        const auto hit = read_hit(hits.rows.value(position));
        if (!hit) continue;
        if (position >= k_max_context_reads) {
            partial = true;
            break;
        }
        LogQuery query;
        query.since = saturating_add(hit->created_at, -window);
        query.until = saturating_add(hit->created_at, window);
        query.limit = limit;
        const LogScope read_scope = context_scope(scope, *hit, query);
        auto page = read_page(logs_query_path(read_scope, query));
        if (!page) return Err{std::move(page).error()};
        if (!meta && page->meta) meta = std::move(page->meta);
        drop_seen_rows(page->rows, seen);
        for (auto& row : page->rows.values()) merged.push_back(std::move(row));
    }
    sort_rows_newest_first(merged);
    json result_meta = meta ? *std::move(meta) : json::object();
    if (result_meta.is_object()) result_meta["partial"] = partial;
    return LogPage{LogRows(merged), std::nullopt, std::move(result_meta)};
}

}  // namespace quarn
