// The published NDJSON log row. The API names its members in camelCase and
// may leave any of them out; the row that `logs --json` prints always has the
// same eighteen snake_case members (null where the API had nothing), so
// scripts can rely on its shape. The schema document describes that row and
// is printed by `logs --schema`; both come from one table, so they cannot
// drift apart.
#pragma once

#include <string_view>

#include "output/output.hpp"

namespace quarn {

// A fresh row with all eighteen members; the input is left unchanged.
json normalize_log_row(const json& row);

json log_row_schema();

// {"description": ..., "type": [type_name, "null"]}
json schema_property(std::string_view type_name, std::string_view description);

}  // namespace quarn
