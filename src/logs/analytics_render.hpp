// The human forms of the two analytical answers of `logs`: the histogram of
// `stats` (a sparkline, the window, the total and the top values per facet)
// and the result table of `sql`, plus the scan line both print on standard
// error. The answers are read leniently: whatever shape they have, they
// render. They are read in place from their text (json_walk.hpp), a bucket or
// a row at a time: an answer of a million rows would cost ten times its text
// as a tree. The forms that take a tree render its compact text.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/json_walk.hpp"
#include "output/output.hpp"

namespace quarn {

// The histogram goes out in pieces: its sparkline has a character a bucket.
void write_stats(CheckedJson answer, const std::function<void(std::string_view)>& emit);
std::string render_stats(CheckedJson answer);
std::string render_stats(const json& answer);
// The table goes out in pieces of a line or less: a small answer of many
// columns and many rows makes a table far larger than itself.
void write_sql_table(CheckedJson answer, const std::function<void(std::string_view)>& emit);
std::string render_sql_table(CheckedJson answer);
std::string render_sql_table(const json& answer);
// Absent when the answer has no `meta`.
std::optional<std::string> scan_meta_line(CheckedJson answer);
std::optional<std::string> scan_meta_line(const json& answer);

std::optional<std::string> column_name(const json& value);
std::string cell_text(const json& row, const std::string& column);
// Each text cut to its first `width` characters and padded to `width`.
std::vector<std::string> fit_cells(const std::vector<std::pair<std::string, std::size_t>>& cells);

}  // namespace quarn
