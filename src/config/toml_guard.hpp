// What the TOML library must never see. toml++ 3.3.0, as Debian packages it,
// reaches a point it marks unreachable (undefined behaviour) when it asks
// whether a character in U+00A1..U+0499 is white space, which it may do of
// any character outside a string and, on an invalid document, well past a
// quote while it reads a bad token. So the library is handed ASCII only: the
// guard walks the text as TOML's lexer does (comments, the four string
// forms), refuses the first non-ASCII character outside strings and comments
// and after a backslash (TOML allows none there), writes every non-ASCII
// character of a string as its \u escape (a literal string is handed on as
// the basic string of the same value) and blanks it in a comment; the value
// of a valid document is unchanged. A quote right after a string, which TOML
// refuses, is refused too: it could join the delimiter before it into a run of
// quotes that the library reads otherwise. The library also asserts (undefined
// behaviour where assertions are off) on a table header whose name begins with
// anything but a key, a quote or the closing bracket, and on a brace where an
// array holds a value: the guard refuses both, tracking the brackets of values
// so that an array that begins a line is not taken for a header. It walks
// nested tables recursively, and a dotted key or header nests one table per
// dot with no limit of its own: the guard refuses a document whose keys and
// values nest deeper than the library lets values nest.
#pragma once

#include <string>
#include <string_view>

#include "output/result.hpp"

namespace quarn {

// The text to hand the library, or a description of the refused character
// ending in " at line L, column C" (lines and columns as the library counts
// them: from 1, columns in characters). `text` must be valid UTF-8.
Result<std::string, std::string> guard_toml_text(std::string_view text);

}  // namespace quarn
