/*
 * Prints pages of log rows to stdout, as human lines or as published JSON rows, followed on stderr
 * by a JSON trailer or a human footer. Each row is read from its page's text as it is printed, the
 * API's newest-first order walked backwards so the oldest prints first, through one reused line
 * buffer. print_log_page ends one page with its own cursor and meta; print_log_pages prints
 * several row sets from the last to the first and ends with a single trailer built from an empty
 * page and the summed count, so that trailer has a null cursor and meta, is not partial, and no
 * footer is printed. A human line is time, level, origin and message, passed through
 * terminal_safe.
 */
#include "logs/page_print.hpp"

#include <cstdio>

#include "logs/chars.hpp"
#include "logs/log_row.hpp"
#include "logs/time_spec.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

// Column widths for the level and the origin.
constexpr std::size_t k_level_width = 6;
constexpr std::size_t k_origin_width = 14;
constexpr const char* k_colour_off = "\x1b[0m";

struct LevelColour {
    const char* level;
    const char* code;
};
// Matched against the level exactly as the API sent it.
constexpr LevelColour k_level_colours[] = {
    {"error", "\x1b[31m"},
    {"warn", "\x1b[33m"},
    {"event", "\x1b[36m"},
};

// A missing member, a negative or non-integer value, or a meta that is not an object reads as
// zero, so a malformed meta never fails the page.
std::uint64_t read_count(const json& object, const char* name) {
    if (!object.is_object()) return 0;
    const auto it = object.find(name);
    if (it == object.end()) return 0;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return 0;
}

std::string colour_on(const std::string& level) {
    for (const auto& entry : k_level_colours)
        if (level == entry.level) return entry.code;
    return "";
}

// Converts to whole seconds by flooring, so times before the epoch still land in the right second
// of the UTC day. Example: -1 ns gives second -1, second of day 86,399, printed 23:59:59.
std::string time_of_day(std::int64_t created) {
    std::int64_t seconds = created / k_nanos_per_second;
    if (created % k_nanos_per_second < 0) --seconds;
    std::int64_t second_of_day = seconds % 86'400;
    if (second_of_day < 0) second_of_day += 86'400;
    // Sixteen bytes hold "HH:MM:SS" and its terminator; the hour never exceeds 23.
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(second_of_day / 3600),
                  static_cast<int>(second_of_day % 3600 / 60),
                  static_cast<int>(second_of_day % 60));
    return text;
}

// The first of process (with its instance), component and resource that is a string names the
// origin. Example: process "web" with instance 2 gives "web/2"; a row with none gives "-".
std::string origin_of(const ApiRowText& row) {
    const auto process = row.text(RowField::process);
    if (process) {
        const auto instance = row.int64(RowField::instance);
        return instance ? *process + "/" + std::to_string(*instance) : *process;
    }
    if (auto component = row.text(RowField::component)) return *component;
    if (auto resource = row.text(RowField::resource)) return *resource;
    return "-";
}

// The keys are listed in ascending order; the project is left out for the resource and app scopes.
struct ScopeObject {
    json operator()(const ResourceScope& s) const { return {{"id", s.id}, {"kind", "resource"}}; }
    json operator()(const AppScope& s) const { return {{"app", s.app}, {"kind", "app"}}; }
    json operator()(const ProjectScope& s) const {
        return {{"kind", "project"}, {"project", s.project}};
    }
    json operator()(const PlatformScope&) const { return {{"kind", "platform"}}; }
};

json instant_or_null(const std::optional<std::int64_t>& instant) {
    return instant ? json(format_rfc3339_millis(*instant)) : json(nullptr);
}

void write_text(std::FILE* stream, const std::string& text) {
    // A closed pipe or full disk must not stop the page: the rest is still
    // written and the exit code still tells the command's outcome.
    std::fwrite(text.data(), 1, text.size(), stream);
}

// The trailer and footer of `page` as if it held `rows` rows.
std::string trailer_text(const LogPage& page, std::size_t rows, const LogScope& scope,
                         const LogQuery& query) {
    json trailer = json::object();
    // A cursor is null when the page is the last; meta is passed on whole.
    trailer["cursor"] = page.cursor ? json(*page.cursor) : json(nullptr);
    trailer["meta"] = page.meta ? *page.meta : json(nullptr);
    trailer["partial"] = page_is_partial(page);
    trailer["rows"] = rows;
    trailer["scope"] = std::visit(ScopeObject{}, scope);
    trailer["since"] = instant_or_null(query.since);
    trailer["until"] = instant_or_null(query.until);
    return compact_json(trailer);
}

// No footer when there is no meta or when both segment counts are zero. Example: 12 rows, 3 of 10
// segments and 2,048 bytes give "12 rows · scanned 3/10 segments (2.0 KB)".
std::optional<std::string> footer_text(const LogPage& page, std::size_t rows) {
    if (!page.meta) return std::nullopt;
    const ScanMeta scan = read_scan_meta(*page.meta);
    if (scan.segments_fetched == 0 && scan.segments_listed == 0) return std::nullopt;
    std::string footer = std::to_string(rows) + " rows \u00B7 scanned " +
                         std::to_string(scan.segments_fetched) + "/" +
                         std::to_string(scan.segments_listed) + " segments (" +
                         scan_size_text(scan.bytes_scanned) + ")";
    // Partial when the page has a cursor or its meta says so (page_is_partial).
    if (page_is_partial(page))
        footer += " \u00B7 \u26A0 truncated \u2014 pass --cursor to continue";
    return footer;
}

// Each row is read from its page's text as it is printed, into one reused
// line; the API's newest-first order is walked backwards.
void write_rows(const LogRows& rows, const PageOptions& options, std::string& line) {
    rows.for_each_row_backwards([&](std::string_view text) {
        const ApiRowText row(text);
        if (options.json) {
            // The buffer keeps its capacity across rows; a human line replaces it instead.
            line.clear();
            append_log_row_json(line, row);
        } else {
            line = format_log_line(row, options);
        }
        line.push_back('\n');
        write_text(stdout, line);
    });
}

// One thread writes; the page's rows are flushed together before the
// trailer or footer, so both streams show them in order.
void end_page(const LogPage& page, std::size_t rows, const LogScope& scope, const LogQuery& query,
              const PageOptions& options) {
    // Rows are flushed before the trailer, so both streams show them in order.
    std::fflush(stdout);
    if (options.json) {
        write_text(stderr, trailer_text(page, rows, scope, query) + "\n");
    } else if (auto footer = footer_text(page, rows)) {
        write_text(stderr, *footer + "\n");
    }
}

}  // namespace

// `partial` counts only when it is the boolean true; any other value reads as false.
ScanMeta read_scan_meta(const json& meta) {
    ScanMeta scan;
    scan.segments_fetched = read_count(meta, "segmentsFetched");
    scan.segments_listed = read_count(meta, "segmentsListed");
    scan.bytes_scanned = read_count(meta, "bytesScanned");
    if (meta.is_object()) {
        const auto it = meta.find("partial");
        scan.partial = it != meta.end() && it->is_boolean() && it->get<bool>();
    }
    return scan;
}

std::string scan_size_text(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    char text[64];
    if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    }
    return text;
}

bool page_is_partial(const LogPage& page) {
    // A cursor means more rows wait, whatever the meta says.
    if (page.cursor) return true;
    return page.meta && read_scan_meta(*page.meta).partial;
}

std::string format_log_line(const ApiRowText& row, const PageOptions& options) {
    // A row without an integer time prints as the epoch (00:00:00), and one without a level as
    // info.
    const std::int64_t created = row.int64(RowField::ts).value_or(0);
    const std::string time = options.utc ? format_rfc3339_millis(created) : time_of_day(created);
    const std::string level = row.text(RowField::level).value_or("info");
    const std::string on = options.colour ? colour_on(level) : "";
    const std::string off = options.colour ? k_colour_off : "";
    const std::string origin = origin_of(row);
    const std::string message = row.text(RowField::message).value_or("");
    // Anyone who can make the app log a request path writes into this line:
    // only colour may pass, and only onto a page printed in colour. A colour
    // the row itself turns on ends with its line, so that it cannot hide or
    // stain the next line, the footer or the shell after the command.
    const bool row_colour = options.colour && (origin.find('\x1b') != std::string::npos ||
                                               message.find('\x1b') != std::string::npos);
    // keep_sgr lets colour codes through only on a colour page; without colour they are not kept.
    return terminal_safe(time + " " + on + pad_right(upper_full(level), k_level_width) + off + " " +
                             pad_right(origin, k_origin_width) + " " + message +
                             (row_colour ? k_colour_off : ""),
                         {.keep_sgr = options.colour});
}

std::string format_log_trailer(const LogPage& page, const LogScope& scope, const LogQuery& query) {
    return trailer_text(page, page.rows.size(), scope, query);
}

std::optional<std::string> format_page_footer(const LogPage& page) {
    return footer_text(page, page.rows.size());
}

void print_log_page(const LogPage& page, const LogScope& scope, const LogQuery& query,
                    const PageOptions& options) {
    std::string line;
    write_rows(page.rows, options, line);
    end_page(page, page.rows.size(), scope, query, options);
}

void print_log_pages(const std::vector<LogRows>& pages, const LogScope& scope,
                     const LogQuery& query, const PageOptions& options) {
    std::string line;
    std::size_t rows = 0;
    // The sets are walked from the last to the first, each one oldest first, so a chain of sets
    // prints oldest to newest when the last holds the oldest rows.
    for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
        write_rows(*page, options, line);
        rows += page->size();
    }
    // An empty page stands in for the whole run, so its trailer shows the summed count with no
    // cursor or meta.
    end_page(LogPage{}, rows, scope, query, options);
}

}  // namespace quarn
