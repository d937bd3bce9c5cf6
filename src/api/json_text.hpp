// JSON text read in place. A page of log rows can be tens of megabytes; a
// tree of it costs a dozen times its size and most of the time of a read. So
// the page's text is checked once by the JSON reader (without building
// anything), and from then on each value is read from its place in the text
// as it is needed: a member looked up, a string decoded, a value rewritten in
// the compact form that `compact_json` gives its tree.
//
// Everything but `json_array_elements` expects text that it has checked: a
// value cut out of such a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/result.hpp"

namespace quarn {

// The place of a value in a text.
struct TextSpan {
    std::size_t offset = 0;
    std::size_t size = 0;
};

// The elements of `text` when it is one JSON array (as the JSON reader judges
// it: surrounding white space allowed, nothing after it, nesting at most
// k_max_json_depth deep, as every parse); none when it is JSON of another
// kind; the reader's description of the fault when it is not JSON.
Result<std::vector<TextSpan>, std::string> json_array_elements(std::string_view text);

// One member of a checked object: its key and value as written.
struct JsonMember {
    std::string_view key;  // with its quotes, escapes not decoded
    std::string_view value;
};

// Walks the members of a checked value in the order written, duplicates
// included (none for anything but an object).
class JsonMemberCursor {
public:
    explicit JsonMemberCursor(std::string_view value);
    std::optional<JsonMember> next();

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// All members at once, as the cursor gives them. `out` is cleared first.
void json_object_members(std::string_view value, std::vector<JsonMember>& out);

// A checked JSON string (with its quotes) as text, escapes decoded.
std::string json_string_text(std::string_view quoted);
// Whether a checked JSON string decodes to `text`.
bool json_string_equals(std::string_view quoted, std::string_view text);

// A checked value that is a JSON integer within signed 64 bits.
std::optional<std::int64_t> json_int64(std::string_view value);

// Appends the compact form of a checked value: exactly what `compact_json`
// writes for the tree the JSON reader makes of it (keys in ascending byte
// order, the last of duplicate keys kept, numbers and escapes rewritten).
void append_compact_json(std::string& out, std::string_view value);

}  // namespace quarn
