// JSON text walked in place with bookkeeping of a few bytes a value, for
// answers too large to become trees: an analytical answer of a million rows
// would cost ten times its text as a tree. The text is checked once by the
// JSON reader (nothing is built), and then walked: the elements of a list one
// at a time without an index of them, the members of an object through an
// index of four bytes each, ordered as the reader's tree orders them.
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

// Walks the elements of a checked list in order (none for anything else),
// each found where the one before it ends.
class JsonElementCursor {
public:
    explicit JsonElementCursor(std::string_view value);
    std::optional<std::string_view> next();

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// The members of a checked object in ascending byte order of their decoded
// keys, one for each key: of keys written twice the last, as the reader keeps
// it. Empty for anything but an object.
class SortedMembers {
public:
    explicit SortedMembers(std::string_view value);
    std::size_t size() const { return m_keys.size(); }
    JsonMember operator[](std::size_t index) const;
    // Its key alone, with its quotes.
    std::string_view key(std::size_t index) const;
    // The length of the object's text (the value given may go on past it).
    std::size_t extent() const { return m_extent; }
    // The value of the member whose key decodes as `quoted` (a checked JSON
    // string) does.
    std::optional<std::string_view> find(std::string_view quoted) const;

private:
    std::string_view m_object;
    std::vector<std::uint32_t> m_keys;  // where each key starts in the object
    std::size_t m_extent = 0;
};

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
