// Upper-casing for the logs renderings (the level column). The texts come
// from parsed JSON, so they are valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quarn {

// Upper case by the full Unicode mapping, including the mappings that
// lengthen a character (ß becomes SS); the language- and context-dependent
// ones (Turkish, Lithuanian) are not applied. Characters without an upper
// case are kept.
std::string upper_full(std::string_view text);

// The version of the Unicode Character Database the mapping follows.
std::string_view upper_case_unicode_version();

}  // namespace quarn
