// Context around the hits of a text search: for each hit the program reads
// the stream of the resource that wrote it, from `window` before the hit to
// `window` after it, and merges the reads into one page on one time axis.
// The reads are capped at twenty; a deeper hit page is reported as partial
// rather than expanded. Rows are read and merged as text, never as trees, as
// every page of rows is.
#pragma once

#include <cstdint>
#include <vector>

#include "api/request.hpp"
#include "logs/follow.hpp"
#include "logs/log_request.hpp"

namespace quarn {

inline constexpr std::size_t k_max_context_reads = 20;

// The merged page (no cursor, a meta object with `partial` whenever the meta
// is an object), or the error of the first read that fails.
Result<LogPage> fetch_hit_context(const PageReader& read_page, const LogScope& scope,
                                  const LogPage& hits, std::int64_t window, std::int64_t limit);

// Stable, newest first by integer `createdAt`; rows without one count as 0.
void sort_rows_newest_first(LogRows& rows);

}  // namespace quarn
