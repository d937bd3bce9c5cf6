#include "logs/follow.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "logs/log_row.hpp"

namespace quarn {

namespace {

// What one poll read: its pages, the ids their rows carry, and what they
// hold.
struct PolledPages {
    std::vector<LogRows> pages;
    SeenIds returned;
    std::size_t rows = 0;
    std::size_t bytes = 0;

    bool reached(const PollBound& bound) const {
        return rows >= bound.rows || bytes >= bound.bytes;
    }
};

// Adds the ids of `rows` to those the poll `returned` (the first time of
// each kept); true when one of them is new: neither an earlier poll nor an
// earlier page of this one returned it.
bool note_returned_ids(const LogRows& rows, const SeenIds& seen, PolledPages& polled) {
    bool brings_new = false;
    polled.rows += rows.size();
    for (const std::string_view text : rows) {
        polled.bytes += text.size();
        const ApiRowText row(text);
        auto id = row.text(RowField::id);
        if (!id) continue;
        const bool unseen = !seen.contains(*id);
        if (polled.returned.emplace(*std::move(id), row.int64(RowField::ts)).second && unseen)
            brings_new = true;
    }
    return brings_new;
}

// Remembers `cursor` as followed by the chain being read; false when the
// chain ends instead: the cursor came round again (the chain would be read
// for ever), or the chain has followed all the cursors it may remember. Every
// cursor a chain follows, in this poll or the next, passes here once.
bool follow_cursor(const std::string& cursor, FollowState& state) {
    if (state.chain_cursors.size() >= state.bound.chain_cursors ||
        state.chain_cursor_bytes + cursor.size() > state.bound.chain_cursor_bytes)
        return false;
    if (!state.chain_cursors.insert(cursor).second) return false;
    state.chain_cursor_bytes += cursor.size();
    return true;
}

// The pages after the resume point, in the order the API sends them (newest
// first), followed through their cursors until the chain ends or the poll
// holds what it may; then `query.cursor` is where the next poll goes on. A
// page without a row not seen before would have the chain read for ever
// without a new row; it ends the chain, as a cursor not to follow does.
Result<PolledPages> read_pages(const PageReader& read_page, const LogScope& scope, LogQuery& query,
                               FollowState& state) {
    PolledPages polled;
    for (;;) {
        auto page = read_page(logs_query_path(scope, query));
        if (!page) return Err{std::move(page).error()};
        const bool brings_new = note_returned_ids(page->rows, state.seen, polled);
        polled.pages.push_back(std::move(page->rows));
        if (!brings_new || !page->cursor || !follow_cursor(*page->cursor, state)) {
            query.cursor.reset();
            return polled;
        }
        query.cursor = std::move(page->cursor);
        if (polled.reached(state.bound)) return polled;
    }
}

// Points `query` at what the poll asks for: the rest of the chain the last
// poll stopped in, asked for as it was begun (its cursor already followed),
// or else the rows after the resume point, the start of a new chain.
void aim_poll(LogQuery& query, FollowState& state) {
    if (state.chain_cursor) {
        query.cursor = std::exchange(state.chain_cursor, std::nullopt);
        return;
    }
    state.chain_cursors.clear();
    state.chain_cursor_bytes = 0;
    // The newest possible row leaves nothing after it to ask for; saturate
    // rather than wrap around to the oldest.
    const std::int64_t resume = state.resume_point;
    query.since = resume == std::numeric_limits<std::int64_t>::max() ? resume : resume + 1;
    query.until.reset();
    query.cursor.reset();
}

}  // namespace

SeenIds collect_row_ids(const LogRows& rows) {
    SeenIds seen;
    for (const std::string_view text : rows) {
        const ApiRowText row(text);
        if (auto id = row.text(RowField::id)) seen.emplace(*std::move(id), row.int64(RowField::ts));
    }
    return seen;
}

std::optional<std::int64_t> max_created_at(const LogRows& rows) {
    std::optional<std::int64_t> newest;
    for (const std::string_view text : rows) {
        const auto created = ApiRowText(text).int64(RowField::ts);
        if (created && (!newest || *created > *newest)) newest = created;
    }
    return newest;
}

SeenIds ids_at_resume_point(const LogRows& rows, std::int64_t resume_point, std::size_t most_rows) {
    struct FirstRow {
        std::optional<std::int64_t> created;
        std::size_t position = 0;
    };
    // The first row of each id that is at the resume point or has no time.
    std::unordered_map<std::string, FirstRow> kept;
    std::size_t position = 0;
    std::size_t last_first = 0;
    for (const std::string_view text : rows) {
        const ApiRowText row(text);
        const auto created = row.int64(RowField::ts);
        if (!created || *created >= resume_point) {
            if (auto id = row.text(RowField::id);
                id && kept.try_emplace(*std::move(id), FirstRow{created, position}).second) {
                if (kept.size() > most_rows) return {};
                last_first = position;
            }
        }
        ++position;
    }
    // An id first returned older than the resume point is forgotten, even
    // when a later row brings it again at the resume point.
    position = 0;
    for (const std::string_view text : rows) {
        if (position++ >= last_first) break;
        const ApiRowText row(text);
        const auto created = row.int64(RowField::ts);
        if (!created || *created >= resume_point) continue;
        const auto id = row.text(RowField::id);
        if (!id) continue;
        if (const auto first = kept.find(*id);
            first != kept.end() && first->second.position >= position)
            kept.erase(first);
    }
    SeenIds seen;
    while (!kept.empty()) {
        auto node = kept.extract(kept.begin());
        seen.emplace(std::move(node.key()), node.mapped().created.value_or(resume_point));
    }
    return seen;
}

void drop_seen_rows(LogRows& rows, SeenIds& seen) {
    rows.keep_rows([&seen](std::string_view text) {
        const ApiRowText row(text);
        auto id = row.text(RowField::id);
        return !id || seen.emplace(*std::move(id), row.int64(RowField::ts)).second;
    });
}

void forget_rows_before(SeenIds& seen, std::int64_t resume_point, const SeenIds& returned,
                        std::size_t most_rows) {
    std::size_t kept_for_time = 0;
    for (auto it = seen.begin(); it != seen.end();) {
        if (!it->second) it->second = resume_point;
        if (returned.contains(it->first)) {
            ++it;
        } else if (*it->second < resume_point) {
            it = seen.erase(it);
        } else {
            ++kept_for_time;
            ++it;
        }
    }
    // A platform that keeps sending new rows at one instant, or without a
    // time, would otherwise grow the set for as long as the follow runs.
    if (kept_for_time > most_rows)
        std::erase_if(seen, [&](const auto& entry) { return !returned.contains(entry.first); });
}

FollowState start_follow(const LogPage& first_page, std::int64_t now) {
    FollowState state;
    state.resume_point = max_created_at(first_page.rows).value_or(now);
    state.seen = ids_at_resume_point(first_page.rows, state.resume_point, state.bound.rows);
    return state;
}

Result<Unit> poll_once(const PageReader& read_page, const LogScope& scope, LogQuery& query,
                       FollowState& state, const PageOptions& options) {
    aim_poll(query, state);
    auto polled = read_pages(read_page, scope, query, state);
    if (!polled) return Err{std::move(polled).error()};
    state.chain_cursor = std::exchange(query.cursor, std::nullopt);
    std::vector<LogRows>& pages = polled->pages;
    // The pages are judged in the order they came, as one list of rows.
    std::size_t kept = 0;
    for (auto& page : pages) {
        drop_seen_rows(page, state.seen);
        kept += page.size();
    }
    if (kept == 0) return ok_unit;
    for (const auto& page : pages)
        if (auto newest = max_created_at(page))
            state.resume_point = std::max(state.resume_point, *newest);
    forget_rows_before(state.seen, state.resume_point, polled->returned, state.bound.rows);
    print_log_pages(pages, scope, query, options);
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
