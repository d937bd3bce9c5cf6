// Follow mode of `logs`: after the first page, poll every two seconds for
// rows newer than the newest one seen. A poll reads every page of its answer
// (through the cursor) before the resume point moves, so a burst larger than
// --limit is printed whole. After a long pause that answer can be hours of
// rows: its pages are kept as their text and each row's id and time are read
// from it, so a poll costs about the size of its answer. The API may return a
// row again (equal timestamps, clock skew between producers), so the ids of
// the rows at the resume point and of the rows the last poll returned are
// remembered and a row is shown once; older ids are forgotten, since `since`
// keeps those rows out of later polls, and the set stays as small as one
// poll's answer. A row without an id cannot be matched and is shown every
// time it comes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "api/request.hpp"
#include "api/wait.hpp"
#include "logs/log_request.hpp"
#include "logs/page_print.hpp"

namespace quarn {

// The ids of rows printed, each with its `createdAt` (none when the row had
// no integer time).
using SeenIds = std::unordered_map<std::string, std::optional<std::int64_t>>;

// Reads one page of the row feed; the seam between the logs flows and the
// request layer.
using PageReader = std::function<Result<LogPage>(const std::string& path)>;
// The same with the session of the round that reads it.
using SessionPageReader =
    std::function<Result<LogPage>(const Session& session, const std::string& path)>;

SeenIds collect_row_ids(const LogRows& rows);
// The largest integer `createdAt`, or nothing.
std::optional<std::int64_t> max_created_at(const LogRows& rows);
// Keeps rows whose id is new (remembering it) and rows without a text id.
void drop_seen_rows(LogRows& rows, SeenIds& seen);
// Forgets the ids of rows older than the resume point (no later poll asks for
// them) unless the last poll `returned` them anyway. An id without a time
// counts as seen at the resume point now.
void forget_rows_before(SeenIds& seen, std::int64_t resume_point, const SeenIds& returned);

struct FollowState {
    SeenIds seen;
    std::int64_t resume_point = 0;  // never decreases
};

// The state after the first page: its ids, its newest time or `now`.
FollowState start_follow(const LogPage& first_page, std::int64_t now);

// One poll: reads every page of rows after the resume point, prints the new
// ones oldest first.
Result<Unit> poll_once(const PageReader& read_page, const LogScope& scope, LogQuery& query,
                       FollowState& state, const PageOptions& options);

// Pauses and polls until a read fails; returns only that failure.
Result<Unit> follow_logs(const SessionPageReader& read_page, const WaitOptions& wait,
                         const LogScope& scope, LogQuery query, FollowState state,
                         const PageOptions& options);

}  // namespace quarn
