// The published NDJSON log row. The API names its members in camelCase and
// may leave any of them out; the row that `logs --json` prints always has the
// same eighteen snake_case members (null where the API had nothing), so
// scripts can rely on its shape. The schema document describes that row and
// is printed by `logs --schema`; both come from one table, so they cannot
// drift apart.
//
// Pages are printed from their text (see api/log_rows.hpp): `ApiRowText`
// finds the members a row is printed from in one pass over its text, and
// `append_log_row_json` writes the published row from them, byte for byte
// what `compact_json(normalize_log_row(row))` writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "output/output.hpp"

namespace quarn {

// The members of the published row, in the order they are filled.
enum class RowField : std::size_t {
    id,
    ts,
    ts_origin,
    ts_observed,
    time,
    level,
    severity,
    source,
    stream,
    process,
    instance,
    resource,
    component,
    node,
    message,
    attributes,
    trace_id,
    span_id,
};
inline constexpr std::size_t k_row_field_count = 18;

// The API members of a row (checked JSON text) that the published row and the
// human line read; of a member named twice the last counts, as in the JSON
// reader's tree. Anything but an object has none.
class ApiRowText {
public:
    explicit ApiRowText(std::string_view row);

    // The value as written, or nothing when the row lacks the member.
    std::optional<std::string_view> value(RowField field) const;
    // A member that is a JSON string / an integer within signed 64 bits.
    std::optional<std::string> text(RowField field) const;
    std::optional<std::int64_t> int64(RowField field) const;

private:
    std::array<std::string_view, k_row_field_count> m_values{};
};

// A fresh row with all eighteen members; the input is left unchanged.
json normalize_log_row(const json& row);

// Appends the published row of `row` as one compact line without newline.
void append_log_row_json(std::string& out, const ApiRowText& row);

json log_row_schema();

// {"description": ..., "type": [type_name, "null"]}
json schema_property(std::string_view type_name, std::string_view description);

}  // namespace quarn
