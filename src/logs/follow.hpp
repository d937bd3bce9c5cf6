// Follow mode of `logs`: after the first page, poll every two seconds for
// rows newer than the newest one seen. A poll reads the pages of its answer
// through the cursor before the resume point moves, so a burst larger than
// --limit is printed whole, oldest first. After a long pause that answer can
// be hours of rows, and a platform may answer every cursor with another: a
// poll holds at most 50,000 rows or 32 MiB of their text (PollBound; and the
// page that reached either) and then prints what it holds; the next poll goes
// on from the cursor where it stopped, so a chain without end is printed as
// it is read and memory stays flat. Such a chain is printed in parts, each
// oldest first, each part older than the one before.
//
// The cursors a chain followed are remembered until it ends, whichever poll
// read them: a cursor that comes round again would have the chain read for
// ever, its rows printed again once their ids are forgotten, so it ends the
// chain. So that what is remembered stays bounded, a chain also ends once it
// has followed 100,000 cursors or 16 MiB of their text (far beyond what a
// real answer needs); the next poll then asks for the rows after the resume
// point.
//
// Pages are kept as their text and each row's id and time are read from it.
// The API may return a row again (equal timestamps, clock skew between
// producers), so the ids of the rows at the resume point and of the rows the
// last poll returned are remembered and a row is shown once; older ids are
// forgotten, since `since` keeps those rows out of later polls, and the set
// stays within the rows of two polls. A row without an id cannot be matched
// and is shown every time it comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "api/request.hpp"
#include "api/wait.hpp"
#include "logs/log_request.hpp"
#include "logs/page_print.hpp"

namespace quarn {

// The ids of rows printed, each with its `createdAt` (none when the row had
// no integer time).
using SeenIds = std::unordered_map<std::string, std::optional<std::int64_t>>;

// What one poll holds before it prints, besides the page that reached it,
// and how many cursors one chain follows, across polls, before it ends.
struct PollBound {
    std::size_t rows = 50'000;
    std::size_t bytes = std::size_t{32} << 20;  // of the rows' text
    std::size_t chain_cursors = 100'000;
    std::size_t chain_cursor_bytes = std::size_t{16} << 20;  // of their text
};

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
// counts as seen at the resume point now. Ids kept only for their time are
// all forgotten once there are more of them than `most_rows`.
void forget_rows_before(SeenIds& seen, std::int64_t resume_point, const SeenIds& returned,
                        std::size_t most_rows = PollBound{}.rows);

struct FollowState {
    SeenIds seen;
    std::int64_t resume_point = 0;  // never decreases
    // Where the last poll stopped in a chain longer than a poll holds; the
    // next poll goes on from it with the same query.
    std::optional<std::string> chain_cursor;
    // The cursors the chain being read has followed, and their text's size.
    std::unordered_set<std::string> chain_cursors;
    std::size_t chain_cursor_bytes = 0;
    PollBound bound;  // what one poll holds before it prints
};

// What forget_rows_before(seen, resume_point, {}, most_rows) keeps of
// collect_row_ids(rows): the ids whose first row is at the resume point (or
// later) or has no time, each with that time (the resume point for none), or
// none at all when there are more of them than `most_rows`. Only those ids
// are held, never one for every row of the page; so the count that empties
// the set also takes in the ids whose first row is older but which a later
// row brings again at the resume point (they are forgotten as before when
// the set is not emptied).
SeenIds ids_at_resume_point(const LogRows& rows, std::int64_t resume_point,
                            std::size_t most_rows = PollBound{}.rows);

// The state after the first page: the ids of its rows at its newest time, or
// at `now` when no row has a time, and that time as the resume point.
FollowState start_follow(const LogPage& first_page, std::int64_t now);

// One poll: reads the pages of rows after the resume point (or the rest of
// the chain the last poll stopped in) up to what a poll holds, prints the new
// ones oldest first.
Result<Unit> poll_once(const PageReader& read_page, const LogScope& scope, LogQuery& query,
                       FollowState& state, const PageOptions& options);

// Pauses and polls until a read fails; returns only that failure.
Result<Unit> follow_logs(const SessionPageReader& read_page, const WaitOptions& wait,
                         const LogScope& scope, LogQuery query, FollowState state,
                         const PageOptions& options);

}  // namespace quarn
