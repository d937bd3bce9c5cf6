// Readers for members of API answers. The platform's JSON is read leniently:
// a member that is missing or of another type yields nothing, and the caller
// picks the default, so one odd field never fails a whole command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarn {

// The value at a JSON Pointer ("/status/phase"), or nullptr when the pointer
// is malformed or leads nowhere.
const nlohmann::json* find_member(const nlohmann::json& value, std::string_view pointer);

std::optional<std::string> read_text(const nlohmann::json& value, std::string_view pointer);

// Integers only: a fraction, a text or a number outside the signed 64-bit
// range counts as absent.
std::optional<std::int64_t> read_int(const nlohmann::json& value, std::string_view pointer);

std::string read_text_or(const nlohmann::json& value, std::string_view pointer,
                         std::string_view fallback);
std::int64_t read_int_or(const nlohmann::json& value, std::string_view pointer,
                         std::int64_t fallback);

}  // namespace quarn
