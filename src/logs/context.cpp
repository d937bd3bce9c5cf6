/*
 * Expands each hit of a search into a read of the stream around it and merges the reads. For each
 * hit, fetch_hit_context builds a query spanning window on each side of the hit's time, lets
 * context_scope pick the stream, and reads it. It drops rows whose id an earlier read already
 * brought, then sorts the merged rows newest first and records partial in the meta.
 */
#include "logs/context.hpp"

#include <limits>

#include "logs/log_row.hpp"
#include "logs/page_print.hpp"

namespace quarn {

namespace {

struct Hit {
    std::string resource_id;
    std::int64_t created_at = 0;
    std::optional<std::string> node_id;
};

std::optional<Hit> read_hit(std::string_view text) {
    const ApiRowText row(text);
    auto resource = row.text(RowField::resource);
    const auto created = row.int64(RowField::ts);
    // A hit without a resource or an integer time cannot be placed, so the caller skips it.
    if (!resource || !created) return std::nullopt;
    return Hit{*std::move(resource), *created, row.text(RowField::node)};
}

// The window reaches past the representable instants only for absurd
// `--context` values; clamp instead of wrapping around.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (!__builtin_add_overflow(a, b, &out)) return out;
    // Clamps toward the sign of b: a time near the maximum plus a large window gives the maximum.
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

// The stream of the one resource that wrote the hit; on the platform scope,
// the node that shipped it.
LogScope context_scope(const LogScope& scope, const Hit& hit, LogQuery& query) {
    if (std::holds_alternative<PlatformScope>(scope)) {
        // This overwrites any node already in query, and clears it when the hit names no node.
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

}  // namespace

void sort_rows_newest_first(LogRows& rows) {
    rows.sort_rows_descending(
        [](std::string_view row) { return ApiRowText(row).int64(RowField::ts).value_or(0); });
}

Result<LogPage> fetch_hit_context(const PageReader& read_page, const LogScope& scope,
                                  const LogPage& hits, std::int64_t window, std::int64_t limit) {
    bool partial = page_is_partial(hits);
    std::optional<json> meta;
    SeenIds seen;
    LogRows merged;
    for (auto row = hits.rows.begin(); row != hits.rows.end(); ++row) {
        const auto hit = read_hit(*row);
        if (!hit) continue;
        // The cap counts positions in the hit page, skipped rows included; a hit beyond it is not
        // read and the page is marked partial.
        if (row.index() >= k_max_context_reads) {
            partial = true;
            break;
        }
        LogQuery query;
        query.since = saturating_add(hit->created_at, -window);
        query.until = saturating_add(hit->created_at, window);
        query.limit = limit;
        const LogScope read_scope = context_scope(scope, *hit, query);
        auto page = read_page(logs_query_path(read_scope, query));
        // One failed read discards everything merged so far.
        if (!page) return Err{std::move(page).error()};
        if (!meta && page->meta) meta = std::move(page->meta);
        // seen is shared across the reads, so a row that falls in two overlapping windows is kept
        // once.
        drop_seen_rows(page->rows, seen);
        merged.append_rows(page->rows);
    }
    sort_rows_newest_first(merged);
    json result_meta = meta ? *std::move(meta) : json::object();
    // A meta that is not an object passes through without partial.
    if (result_meta.is_object()) result_meta["partial"] = partial;
    return LogPage{std::move(merged), std::nullopt, std::move(result_meta)};
}

}  // namespace quarn
