// UTF-8 rules the configuration files depend on: a file must be valid UTF-8
// to be read, and a name counts as blank when only Unicode white space
// remains. Nothing here knows about quarn.
#pragma once

#include <string>
#include <string_view>

namespace quarn {

bool is_valid_utf8(std::string_view text);

// Replaces every maximal invalid byte sequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Empty after removing leading and trailing Unicode White_Space (a no-break
// space or an ideographic space counts, not only ASCII blanks).
bool is_blank(std::string_view text);

}  // namespace quarn
