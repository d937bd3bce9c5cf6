// UTF-8 checks for text that comes from outside (process arguments, paths):
// the rest of the program works on valid UTF-8 only.
#pragma once

#include <string>
#include <string_view>

namespace quarn {

bool is_valid_utf8(std::string_view bytes);

// The bytes with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace quarn
