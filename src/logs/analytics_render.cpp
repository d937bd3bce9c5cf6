#include "logs/analytics_render.hpp"

#include <algorithm>
#include <array>

#include "api/json_read.hpp"
#include "logs/chars.hpp"
#include "logs/page_print.hpp"
#include "logs/time_spec.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

constexpr std::array<const char*, 8> k_spark_chars{"\u2581", "\u2582", "\u2583", "\u2584",
                                                   "\u2585", "\u2586", "\u2587", "\u2588"};
constexpr std::size_t k_facet_values = 6;
constexpr std::size_t k_facet_name_width = 10;
constexpr std::size_t k_sql_column_width = 60;
constexpr const char* k_missing_cell = "\u2014";

std::optional<std::uint64_t> non_negative(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

std::optional<std::uint64_t> bucket_total(const json& bucket) {
    if (!bucket.is_object() || !bucket.contains("total")) return std::nullopt;
    return non_negative(bucket["total"]);
}

const json* array_member(const json& answer, const char* name) {
    if (!answer.is_object()) return nullptr;
    const auto it = answer.find(name);
    return it != answer.end() && it->is_array() ? &*it : nullptr;
}

// Rounds a value in [0, 7] to the nearest step, halves up (what lround does
// there). Written out because lround is the program's only call into the
// maths library, and loading that library costs every start of the program.
std::size_t nearest_step(double scaled) {
    const auto whole = static_cast<std::size_t>(scaled);
    return whole + (scaled - static_cast<double>(whole) >= 0.5 ? 1 : 0);
}

std::string sparkline(const json& buckets, std::uint64_t peak) {
    std::string line;
    for (const auto& bucket : buckets) {
        const auto total = bucket_total(bucket);
        if (!total || *total == 0) {
            line += " ";
            continue;
        }
        const double scaled = static_cast<double>(*total) / static_cast<double>(peak) * 7.0;
        line += k_spark_chars[std::min<std::size_t>(nearest_step(scaled), 7)];
    }
    return line;
}

std::string bound_text(const json& answer, const char* name) {
    const auto instant = int64_member(answer, name);
    return instant ? format_rfc3339_millis(*instant) : "";
}

std::string window_lines(const json& answer) {
    const json* buckets = array_member(answer, "buckets");
    if (!buckets) return "";
    std::uint64_t peak = 0;
    for (const auto& bucket : *buckets) peak = std::max(peak, bucket_total(bucket).value_or(0));
    if (peak == 0) return "";
    return sparkline(*buckets, peak) + "\n" + bound_text(answer, "since") + "  \u2192  " +
           bound_text(answer, "until") + "   (peak " + std::to_string(peak) + "/bucket)\n";
}

std::string facet_line(const std::string& dimension, const json& values) {
    std::vector<std::pair<std::string, std::uint64_t>> pairs;
    for (const auto& [name, count] : values.items())
        pairs.emplace_back(terminal_safe(name), non_negative(count).value_or(0));
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (pairs.size() > k_facet_values) pairs.resize(k_facet_values);
    std::string joined;
    for (const auto& [name, count] : pairs) {
        if (!joined.empty()) joined += " \u00B7 ";
        joined += name + " " + std::to_string(count);
    }
    return "  " + pad_right(terminal_safe(dimension), k_facet_name_width) + " " + joined + "\n";
}

std::string facet_lines(const json& answer) {
    if (!answer.is_object() || !answer.contains("facets") || !answer["facets"].is_object())
        return "";
    std::string out;
    for (const auto& [dimension, values] : answer["facets"].items())
        if (values.is_object()) out += facet_line(dimension, values);
    return out;
}

std::string join_line(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) line += "  ";
        line += cells[i];
    }
    return line + "\n";
}

std::string repeat(const char* text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += text;
    return out;
}

}  // namespace

std::string render_stats(const json& answer) {
    const std::uint64_t total = answer.is_object() && answer.contains("total")
                                    ? non_negative(answer["total"]).value_or(0)
                                    : 0;
    return window_lines(answer) + std::to_string(total) + " rows\n" + facet_lines(answer);
}

std::optional<std::string> column_name(const json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

std::string cell_text(const json& row, const std::string& column) {
    if (!row.is_object()) return k_missing_cell;
    const auto it = row.find(column);
    if (it == row.end() || it->is_null()) return k_missing_cell;
    // Widths are measured on the text as shown, escapes included. Compact
    // JSON leaves DEL and the C1 controls raw, so it is filtered too.
    return terminal_safe(it->is_string() ? it->get<std::string>() : compact_json(*it));
}

std::vector<std::string> fit_cells(const std::vector<std::pair<std::string, std::size_t>>& cells) {
    std::vector<std::string> out;
    out.reserve(cells.size());
    for (const auto& [text, width] : cells)
        out.push_back(pad_right(take_chars(text, width), width));
    return out;
}

void write_sql_table(const json& answer, const std::function<void(std::string_view)>& emit) {
    std::vector<std::string> columns;
    if (const json* names = array_member(answer, "columns")) {
        for (const auto& name : *names)
            if (auto text = column_name(name)) columns.push_back(*text);
    }
    const json no_rows = json::array();
    const json* rows_member = array_member(answer, "rows");
    const json& rows = rows_member ? *rows_member : no_rows;

    std::vector<std::size_t> widths;
    for (const auto& column : columns) {
        std::size_t width = char_count(terminal_safe(column));
        for (const auto& row : rows) width = std::max(width, char_count(cell_text(row, column)));
        widths.push_back(std::min(width, k_sql_column_width));
    }
    const auto line_of = [&](const auto& text_for) {
        std::vector<std::pair<std::string, std::size_t>> cells;
        for (std::size_t i = 0; i < columns.size(); ++i) cells.emplace_back(text_for(i), widths[i]);
        return join_line(fit_cells(cells));
    };
    emit(line_of([&](std::size_t i) { return terminal_safe(columns[i]); }));
    std::vector<std::string> rule;
    for (const auto width : widths) rule.push_back(repeat("\u2500", width));
    emit(join_line(rule));
    for (const auto& row : rows)
        emit(line_of([&](std::size_t i) { return cell_text(row, columns[i]); }));
}

std::string render_sql_table(const json& answer) {
    std::string out;
    write_sql_table(answer, [&](std::string_view line) { out += line; });
    return out;
}

std::optional<std::string> scan_meta_line(const json& answer) {
    if (!answer.is_object() || !answer.contains("meta")) return std::nullopt;
    const ScanMeta scan = read_scan_meta(answer["meta"]);
    std::string line = "scanned " + std::to_string(scan.segments_fetched) + "/" +
                       std::to_string(scan.segments_listed) + " segments (" +
                       scan_size_text(scan.bytes_scanned) + ")";
    if (scan.partial)
        line +=
            " \u00B7 \u26A0 the scan budget bit \u2014 this answer covers only part of the window";
    return line;
}

}  // namespace quarn
