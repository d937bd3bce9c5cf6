#include "logs/follow.hpp"

#include <algorithm>
#include <limits>

#include "api/json_read.hpp"
#include "commands/polling.hpp"

namespace quarn {

SeenIds collect_row_ids(const std::vector<json>& rows) {
    SeenIds seen;
    for (const auto& row : rows)
        if (auto id = string_member(row, "id")) seen.insert(*std::move(id));
    return seen;
}

std::optional<std::int64_t> max_created_at(const std::vector<json>& rows) {
    std::optional<std::int64_t> newest;
    for (const auto& row : rows) {
        const auto created = int64_member(row, "createdAt");
        if (created && (!newest || *created > *newest)) newest = created;
    }
    return newest;
}

void drop_seen_rows(std::vector<json>& rows, SeenIds& seen) {
    std::vector<json> kept;
    kept.reserve(rows.size());
    for (auto& row : rows) {
        const auto id = string_member(row, "id");
        if (!id || seen.insert(*id).second) kept.push_back(std::move(row));
    }
    rows = std::move(kept);
}

FollowState start_follow(const LogPage& first_page, std::int64_t now) {
    const std::vector<json> rows = first_page.rows.values();
    return FollowState{collect_row_ids(rows), max_created_at(rows).value_or(now)};
}

Result<Unit> poll_once(const PageReader& read_page, const LogScope& scope, LogQuery& query,
                       FollowState& state, const PageOptions& options) {
    // The newest possible row leaves nothing after it to ask for; saturate
    // rather than wrap around to the oldest.
    const std::int64_t resume = state.resume_point;
    query.since = resume == std::numeric_limits<std::int64_t>::max() ? resume : resume + 1;
    query.until.reset();
    query.cursor.reset();
    auto page = read_page(logs_query_path(scope, query));
    if (!page) return Err{std::move(page).error()};
    std::vector<json> rows = page->rows.values();
    drop_seen_rows(rows, state.seen);
    if (rows.empty()) return ok_unit;
    if (auto newest = max_created_at(rows))
        state.resume_point = std::max(state.resume_point, *newest);
    print_log_page(LogPage{LogRows(rows), std::nullopt, std::nullopt}, scope, query, options);
    return ok_unit;
}

Result<Unit> follow_logs(const PageReader& read_page, const LogScope& scope, LogQuery query,
                         FollowState state, const PageOptions& options) {
    for (;;) {
        // Output that no longer arrives ends the follow instead of polling forever.
        if (auto flushed = flush_stdout(); !flushed) return flushed;
        sleep_for_poll();
        if (auto polled = poll_once(read_page, scope, query, state, options); !polled)
            return polled;
    }
}

}  // namespace quarn
