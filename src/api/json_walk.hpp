// JSON text walked in place with bookkeeping of a few bytes a value, for
// answers too large to become trees: an analytical answer of a million rows
// would cost ten times its text as a tree. The text is checked once in place
// (nothing is built), and then walked with the readers of json_text.hpp: the
// elements of a list one at a time without an index of them
// (`JsonElementCursor`), the members of an object through an index of four
// bytes each, ordered as the reader's tree orders them (`SortedMembers`).
//
// Everything but `check_json_text` expects checked text: such a text, or a
// value cut out of one. A walk reads only ASCII bytes (quotes, backslashes,
// brackets, commas, colons, white space), so it walks a text whose invalid
// UTF-8 was replaced exactly as it walks the text as it came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/json_text.hpp"
#include "output/result.hpp"

namespace quarn {

// A JSON text that check_json_text accepted.
struct CheckedJson {
    std::string_view text;
};

// Whether `text` is one JSON value as the JSON reader judges it (white space
// around it, nothing after it, nesting at most k_max_json_depth deep), found
// without building anything; otherwise the reader's description of the fault.
Result<CheckedJson, std::string> check_json_text(std::string_view text);

// The value of a checked text, without the white space (and the byte order
// mark the reader skips) around it.
std::string_view json_root(CheckedJson checked);

// The decoded text of a checked JSON string in pieces of at most about 64 KiB,
// each of whole characters: a text as long as the answer is never copied
// whole.
class JsonStringPieces {
public:
    explicit JsonStringPieces(std::string_view quoted);
    // The next piece, valid until the next call.
    std::optional<std::string_view> next();

private:
    std::string_view m_body;  // between the quotes
    std::size_t m_pos = 0;
    std::string m_decoded;
};

// The decoded text of a checked JSON string cut to its first `chars`
// characters.
std::string json_string_start(std::string_view quoted, std::size_t chars);

// The value of the member `name` of a checked value that is an object, the
// last of that name; none when it is no object or has no such member.
std::optional<std::string_view> json_member(std::string_view value, std::string_view name);

// A checked value that the reader holds as an integer of at least 0 (up to
// 2^64 - 1; -0 is 0).
std::optional<std::uint64_t> json_uint64(std::string_view value);

// The compact form of a checked value, exactly what `compact_json` writes for
// the tree the JSON reader makes of it, handed to `emit` in pieces of at most
// about 64 KiB: never held whole.
void write_compact_json(std::string_view value, const std::function<void(std::string_view)>& emit);

// The start of that compact form: all of it, or at least its first `size`
// bytes when it is longer.
std::string compact_json_prefix(std::string_view value, std::size_t size);

}  // namespace quarn
