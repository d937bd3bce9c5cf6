// Printing one page of log rows. The API sends rows newest first; people and
// scripts read them oldest first, so a page is walked backwards. Rows go to
// standard output (NDJSON rows or human lines); what describes the read (the
// JSON trailer, the human scan footer) goes to standard error, so piping the
// rows never mixes in anything else.
//
// The formatting steps are pure functions returning text; print_log_page only
// writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/request.hpp"
#include "logs/log_request.hpp"
#include "logs/log_row.hpp"

namespace quarn {

// The scan-cost report of a read, read leniently from any JSON value.
struct ScanMeta {
    std::uint64_t segments_fetched = 0;
    std::uint64_t segments_listed = 0;
    std::uint64_t bytes_scanned = 0;
    bool partial = false;
};

struct PageOptions {
    bool json = false;    // NDJSON rows and a trailer
    bool colour = false;  // colour the level in human lines
    bool utc = false;     // full UTC timestamps instead of the time of day
};

ScanMeta read_scan_meta(const json& meta);
// "1023 B", "1.5 KB", "1024.0 MB".
std::string scan_size_text(std::uint64_t bytes);

// A cursor, or else a meta object whose `partial` is true.
bool page_is_partial(const LogPage& page);

// One human line, without its newline.
std::string format_log_line(const ApiRowText& row, const PageOptions& options);
// The JSON trailer of a page, as one compact line without newline.
std::string format_log_trailer(const LogPage& page, const LogScope& scope, const LogQuery& query);
// The human footer, absent when the read reports no segments.
std::optional<std::string> format_page_footer(const LogPage& page);

void print_log_page(const LogPage& page, const LogScope& scope, const LogQuery& query,
                    const PageOptions& options);
// The rows of one answer that came in several pages (newest page first),
// printed as one page without cursor or meta: the new rows of a follow poll.
void print_log_pages(const std::vector<LogRows>& pages, const LogScope& scope,
                     const LogQuery& query, const PageOptions& options);

}  // namespace quarn
