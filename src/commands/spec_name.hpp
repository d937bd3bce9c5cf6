// Platform resources are found by name: the first element of a collection
// whose /spec/name is a text equal to the name, byte for byte. Secrets,
// catalog offerings and service instances are all looked up this way.
#pragma once

#include <string>
#include <string_view>

#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// Advances `it` to the next element named `name` and returns it (with `it`
// left on it), or returns nullptr with `it` at `end`.
const json* next_with_spec_name(json::const_iterator& it, json::const_iterator end,
                                std::string_view name);

// The first element named `name` when `value` is an array, else nullptr.
const json* find_by_spec_name(const json& value, std::string_view name);

// The `/metadata/id` of the platform's entry for the `kind` (say "database")
// named `name`. An entry without one, or with an empty one, is refused: the
// entry's path would be that of the whole collection.
Result<std::string> entry_id(const json& entry, std::string_view kind, std::string_view name);

}  // namespace quarn
