// Command lines for the parser's tests, written as the words after "quarn".
#pragma once

#include <string>
#include <vector>

#include "cli/parse.hpp"

namespace quarn::test {

using Words = std::vector<std::string>;

inline ParseOutcome parse(const Words& words) {
    Words args{"quarn"};
    args.insert(args.end(), words.begin(), words.end());
    return parse_command_line(args);
}

// The words joined by spaces, for a trace of the line a case parsed.
inline std::string joined(const Words& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

}  // namespace quarn::test
