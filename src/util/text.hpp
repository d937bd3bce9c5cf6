// Small text helpers that know nothing of quarn.
#pragma once

#include <string_view>

namespace quarn {

// Removes leading and trailing Unicode White_Space (not only ASCII blanks:
// a no-break space or an ideographic space counts too).
std::string_view trim_whitespace(std::string_view text);

// Empty after trimming Unicode white space.
bool is_blank(std::string_view text);

bool is_valid_utf8(std::string_view text);

}  // namespace quarn
