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
// included).
#include <set>
#include <string>

#include "api/json_read.hpp"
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
