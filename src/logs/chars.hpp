// Upper-casing for the logs renderings (the level column). The texts come
// from parsed JSON, so they are valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quarn {

// Upper case by the Unicode mapping, including the mappings that lengthen a
// character (ß becomes SS), over the Latin, Greek and Cyrillic letters; other
// characters are kept.
std::string upper_full(std::string_view text);

}  // namespace quarn
