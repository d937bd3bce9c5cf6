// Reading JSON from outside. Every parse in the program goes through
// parse_json or parse_json_strict, which refuse a document nested deeper than
// k_max_json_depth: the JSON library copies and prints values recursively, so
// a hostile answer or file nested 100,000 levels deep would exhaust the stack.
// They also refuse a document whose tree would take more memory than
// k_max_json_tree_bytes: a tree costs from about its text (long strings) to
// 27 times it (a list of empty objects), so the size of the text alone does
// not bound it, and a count of values would refuse lists of small values far
// below the size of text let in. Two further needs: the small records the
// login machinery exchanges are parsed strictly (an object that names a
// member twice is refused rather than silently resolved to its last value),
// and the platform's resources are read leniently by JSON Pointer: a member
// that is missing or of another type yields nothing and the caller picks the
// default, so one odd field never fails a whole command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// Far beyond any real answer or file, far below what the stack can bear.
constexpr int k_max_json_depth = 256;

// What the tree of one parse may take, counted as the allocator gives it:
// an object 64 bytes and each of its members 96 beside a long key, a list 32
// and 16 for each slot it has grown (up to twice its values), a text 48 and
// its characters when it is longer than 15. An answer read whole is at most
// k_max_answer_bytes of text, so ordinary answers of that size (rows of a few
// members, texts, numbers: from about 1 to 10 times their text) fit whole,
// while a list of empty objects stops at a sixth of it. A command holds the
// trees of two answers at most, or one and a copy, which keeps it under
// 512 MiB (see k_max_answer_bytes).
constexpr std::size_t k_max_json_tree_bytes = std::size_t{160} << 20;

// One JSON value with nothing but white space after it, arrays and objects
// nested at most k_max_json_depth deep, its tree within k_max_json_tree_bytes;
// otherwise the reader's description of the fault.
Result<json, std::string> parse_json(std::string_view text);

// As parse_json, and a duplicate member in any object fails too.
Result<json, std::string> parse_json_strict(std::string_view text);

// For readers that check JSON text without building it (json_text.hpp): the
// descriptions the parse gives of a fault and of nesting past the limit.
std::string json_fault_description(const json::exception& error);
std::string json_too_deep_description();
// How a parse describes a tree past k_max_json_tree_bytes.
std::string json_too_large_description();

// A member that is a JSON string / an integer within signed 64 bits.
std::optional<std::string> string_member(const json& object, const char* name);
std::optional<std::int64_t> int64_member(const json& object, const char* name);

// The value at a JSON Pointer ("/status/phase"), or nullptr when the pointer
// is malformed or leads nowhere.
const json* find_member(const json& value, std::string_view pointer);

std::optional<std::string> read_text(const json& value, std::string_view pointer);

// An id that addresses a resource: a text that is not empty. An empty id
// counts as none, since as a path segment it would make the resource's path
// that of its whole collection.
std::optional<std::string> read_id(const json& value, std::string_view pointer);

// Integers only: a fraction, a text or a number outside the signed 64-bit
// range counts as absent.
std::optional<std::int64_t> read_int(const json& value, std::string_view pointer);

std::string read_text_or(const json& value, std::string_view pointer, std::string_view fallback);
std::int64_t read_int_or(const json& value, std::string_view pointer, std::int64_t fallback);

}  // namespace quarn
