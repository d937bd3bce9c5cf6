// JSON text read in place. A page of log rows can be tens of megabytes; a
// tree of it costs a dozen times its size and most of the time of a read. So
// the page's text is checked once by the JSON reader (without building
// anything), and from then on each value is read from its place in the text
// as it is needed: a member looked up, a string decoded, a value rewritten in
// the compact form that `compact_json` gives its tree.
//
// Everything but `check_json_array` and `json_array_elements` expects text
// that they have checked: a value cut out of such a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// What the check of a text as one JSON array finds.
struct JsonArrayShape {
    bool is_array = false;
    std::size_t elements = 0;  // of the array; 0 for JSON of another kind

    bool operator==(const JsonArrayShape&) const = default;
};

// Checks `text` as the JSON reader judges it (surrounding white space
// allowed, nothing after it, nesting at most k_max_json_depth deep, as every
// parse) and counts the elements when it is one JSON array; the reader's
// description of the fault when it is not JSON. Nothing is kept per element.
Result<JsonArrayShape, std::string> check_json_array(std::string_view text);

// Where the check in place stopped on a text the reader refuses, and whether
// it was for nesting past k_max_json_depth.
struct JsonTextFault {
    std::size_t offset = 0;
    bool too_deep = false;
};

// The check of check_json_array alone, made in place and keeping nothing: the
// shape, or where it stopped when the reader would refuse the text (then
// check_json_array asks the reader why, and only then does the reader keep
// its tokens' text, up to another body).
Result<JsonArrayShape, JsonTextFault> check_json_array_in_place(std::string_view text);

// Calls `element` with the place of each element of `array`, in order: a text
// that check_json_array found to be one array. Returns the place of the
// array's closing bracket.
std::size_t walk_json_array(std::string_view array,
                            const std::function<void(TextSpan element)>& element);

// The elements of `text` when it is one JSON array; none when it is JSON of
// another kind; the reader's description of the fault when it is not JSON.
// The two calls above in one, for arrays whose length is not at stake: it
// keeps 16 bytes per element, so a page of rows is indexed by LogRows
// (log_rows.hpp) instead.
Result<std::vector<TextSpan>, std::string> json_array_elements(std::string_view text);

// Scanning a checked text: past the white space at `pos`; past the string
// whose opening quote is at `pos`; past the value that starts at `pos`.
std::size_t skip_json_space(std::string_view text, std::size_t pos);
std::size_t json_string_end(std::string_view text, std::size_t pos);
std::size_t json_value_end(std::string_view text, std::size_t pos);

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
