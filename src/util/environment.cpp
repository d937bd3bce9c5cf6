/*
 * Returns a copy of this process's environment in which every entry whose name exactly matches one
 * of the given names has been left out.
 */
#include "util/environment.hpp"

#include <unistd.h>

#include <algorithm>

// POSIX defines it; not every system's unistd.h declares it.
extern char** environ;

namespace quarn {

std::vector<std::string> environment_without(std::initializer_list<std::string_view> names) {
    std::vector<std::string> kept;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // An entry without "=" is kept or dropped by its whole text.
        const std::string_view name = text.substr(0, text.find('='));
        if (std::find(names.begin(), names.end(), name) == names.end()) kept.emplace_back(text);
    }
    return kept;
}

}  // namespace quarn
