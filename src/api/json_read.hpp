// Strict reading of the small JSON records that the login machinery exchanges
// (the stored login, the refresh, pairing and claim answers): unlike a plain
// parse, an object that names a member twice is refused rather than silently
// resolved to its last value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// One JSON value with nothing but white space after it; a duplicate member in
// any object fails with a description of the fault.
Result<json, std::string> parse_json_strict(std::string_view text);

// A member that is a JSON string / an integer within signed 64 bits.
std::optional<std::string> string_member(const json& object, const char* name);
std::optional<std::int64_t> int64_member(const json& object, const char* name);

}  // namespace quarn
