// Numbers as they were written. The JSON library holds a number as a 64-bit
// integer or a double and writes it in its own shortest form: 1.10 comes
// back as 1.1, an integer past 64 bits in exponent form with its last digits
// lost, and 1e400 is not read at all. A value that goes back to where it came
// from must not change on the way, so these work on the number's text.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quarn {

// A copy of a JSON text in which each number outside its strings is what
// `replace` gives for it. A run of number characters that is no JSON number
// is copied as it is, for the reader to refuse, so a text that was not JSON
// does not become JSON.
std::string replace_json_numbers(
    std::string_view text, const std::function<std::string(std::string_view number)>& replace);

// Whether the JSON library holds every number of `text` at the value written:
// what it writes back may look otherwise (1.10 as 1.1, 1E5 as 100000.0) but
// is the same number.
bool json_numbers_held_exactly(std::string_view text);

}  // namespace quarn
