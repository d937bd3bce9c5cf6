// Widths in the logs renderings count characters (Unicode scalar values),
// not octets: a column padded to 14 holds 14 characters whatever their
// encoded length. The texts come from parsed JSON, so they are valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn {

std::size_t char_count(std::string_view text);
// The first `count` characters (all of them when there are fewer).
std::string_view take_chars(std::string_view text, std::size_t count);
// Left-aligned, padded with spaces to `width` characters; a longer text whole.
std::string pad_right(std::string_view text, std::size_t width);
// Upper case by the Unicode mapping, including the mappings that lengthen a
// character (ß becomes SS), over the Latin, Greek and Cyrillic letters; other
// characters are kept.
std::string upper_full(std::string_view text);

}  // namespace quarn
