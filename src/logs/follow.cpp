#include "logs/follow.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <unordered_set>

#include "api/json_read.hpp"

namespace quarn {

namespace {

// Every row after the resume point: the answer's pages in the order the API
// sends them (newest first), followed through their cursors. A cursor that
// comes round again would read for ever; it ends the poll instead.
Result<std::vector<json>> read_all_pages(const PageReader& read_page, const LogScope& scope,
                                         LogQuery& query) {
    std::vector<json> rows;
    std::unordered_set<std::string> cursors;
    for (;;) {
        auto page = read_page(logs_query_path(scope, query));
        if (!page) return Err{std::move(page).error()};
        std::vector<json> values = page->rows.values();
        std::move(values.begin(), values.end(), std::back_inserter(rows));
        if (!page->cursor || !cursors.insert(*page->cursor).second) break;
        query.cursor = std::move(page->cursor);
    }
    query.cursor.reset();
    return rows;
}

}  // namespace

SeenIds collect_row_ids(const std::vector<json>& rows) {
    SeenIds seen;
    for (const auto& row : rows)
        if (auto id = string_member(row, "id"))
            seen.emplace(*std::move(id), int64_member(row, "createdAt"));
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
        auto id = string_member(row, "id");
        if (!id || seen.emplace(*std::move(id), int64_member(row, "createdAt")).second)
            kept.push_back(std::move(row));
    }
    rows = std::move(kept);
}

void forget_rows_before(SeenIds& seen, std::int64_t resume_point, const SeenIds& returned) {
    for (auto it = seen.begin(); it != seen.end();) {
        if (!it->second) it->second = resume_point;
        if (*it->second < resume_point && !returned.contains(it->first)) {
            it = seen.erase(it);
        } else {
            ++it;
        }
    }
}

FollowState start_follow(const LogPage& first_page, std::int64_t now) {
    const std::vector<json> rows = first_page.rows.values();
    FollowState state{collect_row_ids(rows), max_created_at(rows).value_or(now)};
    forget_rows_before(state.seen, state.resume_point, {});
    return state;
}

Result<Unit> poll_once(const PageReader& read_page, const LogScope& scope, LogQuery& query,
                       FollowState& state, const PageOptions& options) {
    // The newest possible row leaves nothing after it to ask for; saturate
    // rather than wrap around to the oldest.
    const std::int64_t resume = state.resume_point;
    query.since = resume == std::numeric_limits<std::int64_t>::max() ? resume : resume + 1;
    query.until.reset();
    query.cursor.reset();
    auto rows = read_all_pages(read_page, scope, query);
    if (!rows) return Err{std::move(rows).error()};
    const SeenIds returned = collect_row_ids(*rows);
    drop_seen_rows(*rows, state.seen);
    if (rows->empty()) return ok_unit;
    if (auto newest = max_created_at(*rows))
        state.resume_point = std::max(state.resume_point, *newest);
    forget_rows_before(state.seen, state.resume_point, returned);
    print_log_page(LogPage{LogRows(*rows), std::nullopt, std::nullopt}, scope, query, options);
    return ok_unit;
}

Result<Unit> follow_logs(const SessionPageReader& read_page, const WaitOptions& wait,
                         const LogScope& scope, LogQuery query, FollowState state,
                         const PageOptions& options) {
    WaitOptions follow = wait;
    follow.pause_first = true;
    follow.deadline.reset();
    auto waited = run_wait(follow, [&](const Session& session) -> Result<Round> {
        const PageReader reader = [&](const std::string& path) { return read_page(session, path); };
        if (auto polled = poll_once(reader, scope, query, state, options); !polled)
            return Err{std::move(polled).error()};
        return Round::again;
    });
    if (!waited) return Err{std::move(waited).error()};
    return ok_unit;
}

}  // namespace quarn
