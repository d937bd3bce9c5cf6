// Follow mode of `logs`: after the first page, poll every two seconds for
// rows newer than the newest one seen. The API may return a row again (equal
// timestamps, clock skew between producers), so the ids printed so far are
// remembered and a row is shown once; a row without an id cannot be matched
// and is shown every time it comes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/request.hpp"
#include "logs/log_request.hpp"
#include "logs/page_print.hpp"

namespace quarn {

using SeenIds = std::set<std::string>;

// Reads one page of the row feed; the seam between the logs flows and the
// request layer.
using PageReader = std::function<Result<LogPage>(const std::string& path)>;

SeenIds collect_row_ids(const std::vector<json>& rows);
// The largest integer `createdAt`, or nothing.
std::optional<std::int64_t> max_created_at(const std::vector<json>& rows);
// Keeps rows whose id is new (remembering it) and rows without a text id.
void drop_seen_rows(std::vector<json>& rows, SeenIds& seen);

struct FollowState {
    SeenIds seen;
    std::int64_t resume_point = 0;  // never decreases
};

// The state after the first page: its ids, its newest time or `now`.
FollowState start_follow(const LogPage& first_page, std::int64_t now);

// One poll: asks for rows after the resume point, prints the new ones.
Result<Unit> poll_once(const PageReader& read_page, const LogScope& scope, LogQuery& query,
                       FollowState& state, const PageOptions& options);

// Sleeps and polls until a read fails; returns only that failure.
Result<Unit> follow_logs(const PageReader& read_page, const LogScope& scope, LogQuery query,
                         FollowState state, const PageOptions& options);

}  // namespace quarn
