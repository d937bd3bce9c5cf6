// Log rows as the API may send them: normalising, the human line, the JSON
// trailer and the human footer of a page, and the stats and SQL renderings of
// the analytical answers. The input is one JSON text (an array of rows or any
// value); the last byte picks the printing options.
//
// Promises checked: a normalised row has exactly the members the schema
// names; the row printed from its text is the normalised row; the id and time
// read from its text (which follow mode judges rows by) are those the JSON
// readers find in its tree; a human line is one line; the trailer is one line
// of JSON; nothing that prints text throws on any value (invalid UTF-8
// included). The page's rows are read in place: the check in place accepts
// exactly what the JSON reader does (within the depth every parse allows);
// the rows walked forward, backward and found by number are the same; rows
// dropped and sorted are what a list of their texts gives.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "api/json_read.hpp"
#include "api/json_text.hpp"
#include "logs/analytics_render.hpp"
#include "logs/log_row.hpp"
#include "logs/page_print.hpp"
#include "support/fuzz_support.hpp"

namespace {

using quarn::json;
using quarn::fuzz::check;

std::set<std::string> schema_members() {
    std::set<std::string> names;
    const json schema = quarn::log_row_schema();
    for (const auto& [name, property] : schema["properties"].items()) names.insert(name);
    return names;
}

void check_row(const json& row, std::string_view row_text, const quarn::PageOptions& options,
               const std::set<std::string>& members) {
    const json normal = quarn::normalize_log_row(row);
    check(normal.is_object() && normal.size() == members.size(),
          "a normalised row without the schema's members", row.dump());
    for (const auto& [name, value] : normal.items())
        check(members.count(name) == 1, "a normalised row with a member the schema lacks", name);
    const quarn::ApiRowText api_row(row_text);
    std::string published;
    quarn::append_log_row_json(published, api_row);
    check(published == quarn::compact_json(normal),
          "the row printed from its text differs from the normalised row", published);
    check(api_row.text(quarn::RowField::id) == quarn::string_member(row, "id"),
          "the id read from the row's text differs from the tree's", row_text);
    check(api_row.int64(quarn::RowField::ts) == quarn::int64_member(row, "createdAt"),
          "the time read from the row's text differs from the tree's", row_text);
    const std::string line = quarn::format_log_line(api_row, options);
    check(line.find('\n') == std::string::npos, "a human log line spans lines", line);
}

int depth_of(const json& value) {
    int deepest = 0;
    if (value.is_structured())
        for (const auto& element : value) deepest = std::max(deepest, depth_of(element));
    return deepest + (value.is_structured() ? 1 : 0);
}

// The check in place against the reader, on any text.
void check_in_place(std::string_view text) {
    const json value = json::parse(text, nullptr, false);
    const bool reader = !value.is_discarded() && depth_of(value) <= quarn::k_max_json_depth;
    const auto shape = quarn::check_json_array_in_place(text);
    check(shape.ok() == reader, "the check in place and the reader judge a text apart", text);
    if (!shape) return;
    check(shape->is_array == value.is_array(), "the check in place sees another kind", text);
    check(shape->elements == (value.is_array() ? value.size() : 0),
          "the check in place counts other elements", text);
}

std::vector<std::string> texts_of(const quarn::LogRows& rows) {
    std::vector<std::string> out;
    for (const std::string_view row : rows) out.emplace_back(row);
    return out;
}

std::int64_t created_key(std::string_view row) {
    return quarn::ApiRowText(row).int64(quarn::RowField::ts).value_or(0);
}

// The three walks agree; dropping and sorting rows is what a list gives.
void check_walks(quarn::LogRows rows, std::uint8_t bits) {
    std::vector<std::string> texts = texts_of(rows);
    check(texts.size() == rows.size(), "the walk and the count of rows differ");
    std::vector<std::string> backwards;
    rows.for_each_row_backwards([&](std::string_view row) { backwards.emplace_back(row); });
    std::reverse(backwards.begin(), backwards.end());
    check(backwards == texts, "the rows walked backward differ");
    for (std::size_t i = 0; i < rows.size(); ++i)
        check(rows.text(i) == texts[i], "a row found by number differs", texts[i]);

    std::size_t asked = 0;
    std::vector<std::string> kept;
    rows.keep_rows([&](std::string_view row) {
        const bool keep = ((bits >> (asked++ % 8)) & 1) == 0;
        if (keep) kept.emplace_back(row);
        return keep;
    });
    check(texts_of(rows) == kept, "the rows kept differ");
    rows.append_rows(rows);
    const std::vector<std::string> once = kept;
    kept.insert(kept.end(), once.begin(), once.end());
    rows.sort_rows_descending(created_key);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return created_key(a) > created_key(b); });
    check(texts_of(rows) == kept, "the rows sorted differ");
    backwards.clear();
    rows.for_each_row_backwards([&](std::string_view row) { backwards.emplace_back(row); });
    std::reverse(backwards.begin(), backwards.end());
    check(backwards == kept, "the rows sorted and walked backward differ");
}

quarn::LogPage page_of(const json& value, std::string_view text) {
    quarn::LogPage page;
    if (value.is_array()) page.rows = quarn::LogRows::from_json_array(std::string(text)).value();
    if (value.is_object()) {
        page.meta = value.value("meta", json());
        if (value.contains("cursor") && value["cursor"].is_string())
            page.cursor = value["cursor"].get<std::string>();
    }
    return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size - 1);
    const std::uint8_t bits = data[size - 1];
    check_in_place(text);
    const auto parsed = quarn::parse_json(text);
    if (!parsed) return 0;
    const json& value = *parsed;

    const quarn::PageOptions options{
        .json = (bits & 1) != 0, .colour = (bits & 2) != 0, .utc = (bits & 4) != 0};
    const auto members = schema_members();
    const quarn::LogPage page = page_of(value, text);
    check(page.rows.size() == (value.is_array() ? value.size() : 0),
          "the page reader and the JSON reader count other rows");
    for (std::size_t i = 0; i < page.rows.size(); ++i)
        check_row(value[i], page.rows.text(i), options, members);
    check_walks(page.rows, bits);
    if (!value.is_array()) check_row(value, value.dump(), options, members);

    const quarn::LogScope scope = quarn::AppScope{"demo", "web"};
    const std::string trailer = quarn::format_log_trailer(page, scope, quarn::LogQuery{});
    check(trailer.find('\n') == std::string::npos, "the trailer spans lines", trailer);
    check(!json::parse(trailer, nullptr, false).is_discarded(), "the trailer is not JSON", trailer);
    (void)quarn::format_page_footer(page);
    (void)quarn::page_is_partial(page);
    (void)quarn::render_stats(value);
    (void)quarn::render_sql_table(value);
    (void)quarn::scan_meta_line(value);
    return 0;
}
