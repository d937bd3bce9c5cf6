#include "logs/analytics_render.hpp"

#include <algorithm>
#include <array>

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
// A name or cell is sized and printed from its first characters: one more
// than a column shows tells whether it fills the column.
constexpr std::size_t k_cell_chars = k_sql_column_width + 1;
// The text goes out in pieces of about this size, even within a line.
constexpr std::size_t k_piece_bytes = 64 << 10;
constexpr const char* k_missing_cell = "\u2014";

using Emit = std::function<void(std::string_view)>;

// Gathers text and hands it out in pieces.
class PieceWriter {
public:
    explicit PieceWriter(const Emit& emit) : m_emit(emit) {}
    ~PieceWriter() { flush(); }
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    void add(std::string_view text) {
        m_piece += text;
        if (m_piece.size() >= k_piece_bytes) flush();
    }
    void flush() {
        if (m_piece.empty()) return;
        m_emit(m_piece);
        m_piece.clear();
    }

private:
    const Emit& m_emit;
    std::string m_piece;
};

// The member `name` of the answer when it is a list.
std::optional<std::string_view> list_member(std::string_view answer, std::string_view name) {
    const auto member = json_member(answer, name);
    if (!member || member->front() != '[') return std::nullopt;
    return member;
}

std::optional<std::uint64_t> count_member(std::string_view object, std::string_view name) {
    const auto member = json_member(object, name);
    return member ? json_uint64(*member) : std::nullopt;
}

// A text from the answer (a checked JSON string) as shown, cut to its first
// `chars` characters (the escapes count as shown).
std::string shown_start(std::string_view quoted, std::size_t chars) {
    return std::string(take_chars(terminal_safe(json_string_start(quoted, chars)), chars));
}

// A text from the answer as shown, whole, however long.
void add_shown(PieceWriter& out, std::string_view quoted) {
    JsonStringPieces pieces(quoted);
    while (const auto piece = pieces.next()) out.add(terminal_safe(std::string(*piece)));
}

// Rounds a value in [0, 7] to the nearest step, halves up (what lround does
// there). Written out because lround is the program's only call into the
// maths library, and loading that library costs every start of the program.
std::size_t nearest_step(double scaled) {
    const auto whole = static_cast<std::size_t>(scaled);
    return whole + (scaled - static_cast<double>(whole) >= 0.5 ? 1 : 0);
}

void add_sparkline(PieceWriter& out, std::string_view buckets, std::uint64_t peak) {
    JsonElementCursor cursor(buckets);
    while (const auto bucket = cursor.next()) {
        const auto total = count_member(*bucket, "total");
        if (!total || *total == 0) {
            out.add(" ");
            continue;
        }
        const double scaled = static_cast<double>(*total) / static_cast<double>(peak) * 7.0;
        out.add(k_spark_chars[std::min<std::size_t>(nearest_step(scaled), 7)]);
    }
}

std::string bound_text(std::string_view answer, std::string_view name) {
    const auto member = json_member(answer, name);
    const auto instant = member ? json_int64(*member) : std::nullopt;
    return instant ? format_rfc3339_millis(*instant) : "";
}

void add_window_lines(PieceWriter& out, std::string_view answer) {
    const auto buckets = list_member(answer, "buckets");
    if (!buckets) return;
    std::uint64_t peak = 0;
    JsonElementCursor cursor(*buckets);
    while (const auto bucket = cursor.next())
        peak = std::max(peak, count_member(*bucket, "total").value_or(0));
    if (peak == 0) return;
    add_sparkline(out, *buckets, peak);
    out.add("\n" + bound_text(answer, "since") + "  \u2192  " + bound_text(answer, "until") +
            "   (peak " + std::to_string(peak) + "/bucket)\n");
}

struct FacetValue {
    std::string_view name;  // the key as written
    std::uint64_t count;
};

// The values of most rows, most first; of equal counts the first in key order.
std::vector<FacetValue> top_values(std::string_view values) {
    std::vector<FacetValue> top;
    const SortedMembers members(values);
    for (std::size_t i = 0; i < members.size(); ++i) {
        const JsonMember member = members[i];
        const FacetValue value{member.key, json_uint64(member.value).value_or(0)};
        const auto at = std::find_if(top.begin(), top.end(), [&](const FacetValue& kept) {
            return kept.count < value.count;
        });
        if (static_cast<std::size_t>(at - top.begin()) >= k_facet_values) continue;
        top.insert(at, value);
        if (top.size() > k_facet_values) top.pop_back();
    }
    return top;
}

void add_facet_line(PieceWriter& out, std::string_view dimension, std::string_view values) {
    out.add("  ");
    add_shown(out, dimension);
    const std::size_t shown = char_count(shown_start(dimension, k_facet_name_width));
    if (shown < k_facet_name_width) out.add(std::string(k_facet_name_width - shown, ' '));
    out.add(" ");
    bool first = true;
    for (const auto& [name, count] : top_values(values)) {
        if (!first) out.add(" \u00B7 ");
        first = false;
        add_shown(out, name);
        out.add(" " + std::to_string(count));
    }
    out.add("\n");
}

void add_facet_lines(PieceWriter& out, std::string_view answer) {
    const auto facets = json_member(answer, "facets");
    if (!facets) return;
    const SortedMembers dimensions(*facets);
    for (std::size_t i = 0; i < dimensions.size(); ++i) {
        const JsonMember dimension = dimensions[i];
        if (dimension.value.front() == '{') add_facet_line(out, dimension.key, dimension.value);
    }
}

std::string repeat(const char* text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += text;
    return out;
}

// Calls `visit` with each column's name as written, in order (elements that
// are no text are no columns).
void for_each_column(std::optional<std::string_view> columns,
                     const std::function<void(std::size_t, std::string_view)>& visit) {
    if (!columns) return;
    JsonElementCursor cursor(*columns);
    std::size_t index = 0;
    while (const auto element = cursor.next())
        if (element->front() == '"') visit(index++, *element);
}

// The cell of a row as shown, cut to its first k_cell_chars characters: a
// text without quotes, "—" for null or a missing member, any other value as
// compact JSON. Widths are measured on the text as shown, escapes included;
// compact JSON leaves DEL and the C1 controls raw, so it is filtered too.
std::string shown_cell(const SortedMembers& row, std::string_view column) {
    const auto value = row.find(column);
    if (!value || *value == "null") return k_missing_cell;
    if (value->front() == '"') return shown_start(*value, k_cell_chars);
    const std::string text = compact_json_prefix(*value, 4 * k_cell_chars);
    return std::string(
        take_chars(terminal_safe(std::string(take_chars(text, k_cell_chars))), k_cell_chars));
}

void add_cell(PieceWriter& out, std::size_t index, std::string_view text, std::size_t width) {
    if (index > 0) out.add("  ");
    out.add(pad_right(take_chars(text, width), width));
}

// Each column as wide as its name and its widest cell, at most 60
// characters: one byte each, whatever the number of columns.
std::vector<std::uint8_t> column_widths(std::optional<std::string_view> columns,
                                        std::optional<std::string_view> rows) {
    std::vector<std::uint8_t> widths;
    for_each_column(columns, [&](std::size_t, std::string_view name) {
        const std::size_t width = char_count(shown_start(name, k_cell_chars));
        widths.push_back(static_cast<std::uint8_t>(std::min(width, k_sql_column_width)));
    });
    if (widths.empty() || !rows) return widths;
    JsonElementCursor cursor(*rows);
    while (const auto row = cursor.next()) {
        const SortedMembers members(*row);
        for_each_column(columns, [&](std::size_t i, std::string_view name) {
            if (widths[i] == k_sql_column_width) return;
            const std::size_t width = char_count(shown_cell(members, name));
            widths[i] = static_cast<std::uint8_t>(
                std::min<std::size_t>(std::max<std::size_t>(widths[i], width), k_sql_column_width));
        });
    }
    return widths;
}

}  // namespace

void write_stats(CheckedJson answer, const Emit& emit) {
    const std::string_view root = json_root(answer);
    PieceWriter out(emit);
    add_window_lines(out, root);
    out.add(std::to_string(count_member(root, "total").value_or(0)) + " rows\n");
    add_facet_lines(out, root);
}

std::string render_stats(CheckedJson answer) {
    std::string out;
    write_stats(answer, [&](std::string_view piece) { out += piece; });
    return out;
}

std::string render_stats(const json& answer) {
    const std::string text = compact_json(answer);
    return render_stats(CheckedJson{text});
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

// Two walks over the rows: the first sizes the columns, the second prints.
void write_sql_table(CheckedJson answer, const Emit& emit) {
    const std::string_view root = json_root(answer);
    const auto columns = list_member(root, "columns");
    const auto rows = list_member(root, "rows");
    const std::vector<std::uint8_t> widths = column_widths(columns, rows);

    PieceWriter out(emit);
    for_each_column(columns, [&](std::size_t i, std::string_view name) {
        add_cell(out, i, shown_start(name, k_cell_chars), widths[i]);
    });
    out.add("\n");
    for (std::size_t i = 0; i < widths.size(); ++i)
        add_cell(out, i, repeat("\u2500", widths[i]), widths[i]);
    out.add("\n");
    if (!rows) return;
    JsonElementCursor cursor(*rows);
    while (const auto row = cursor.next()) {
        const SortedMembers members(*row);
        for_each_column(columns, [&](std::size_t i, std::string_view name) {
            add_cell(out, i, shown_cell(members, name), widths[i]);
        });
        out.add("\n");
    }
}

std::string render_sql_table(CheckedJson answer) {
    std::string out;
    write_sql_table(answer, [&](std::string_view piece) { out += piece; });
    return out;
}

std::string render_sql_table(const json& answer) {
    const std::string text = compact_json(answer);
    return render_sql_table(CheckedJson{text});
}

std::optional<std::string> scan_meta_line(CheckedJson answer) {
    const auto meta = json_member(json_root(answer), "meta");
    if (!meta) return std::nullopt;
    const ScanMeta scan{.segments_fetched = count_member(*meta, "segmentsFetched").value_or(0),
                        .segments_listed = count_member(*meta, "segmentsListed").value_or(0),
                        .bytes_scanned = count_member(*meta, "bytesScanned").value_or(0),
                        .partial = json_member(*meta, "partial") == "true"};
    std::string line = "scanned " + std::to_string(scan.segments_fetched) + "/" +
                       std::to_string(scan.segments_listed) + " segments (" +
                       scan_size_text(scan.bytes_scanned) + ")";
    if (scan.partial)
        line +=
            " \u00B7 \u26A0 the scan budget bit \u2014 this answer covers only part of the window";
    return line;
}

std::optional<std::string> scan_meta_line(const json& answer) {
    const std::string text = compact_json(answer);
    return scan_meta_line(CheckedJson{text});
}

}  // namespace quarn
