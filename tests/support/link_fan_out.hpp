// A site folder whose symbolic links fan out: folders f000 to f`count`, each
// holding two links, "a" and "b", to the next, so that the last is reached by
// 2^count paths and a walk that follows every link never ends.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/process.hpp"

namespace quarn::test {

inline std::string numbered(const char* prefix, int number) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%03d", prefix, number);
    return name;
}

inline void make_link_fan_out(const std::filesystem::path& site, int count) {
    for (int i = 0; i < count; ++i) {
        const std::filesystem::path folder = site / numbered("f", i);
        std::filesystem::create_directories(folder);
        std::filesystem::create_symlink("../" + numbered("f", i + 1), folder / "a");
        std::filesystem::create_symlink("../" + numbered("f", i + 1), folder / "b");
    }
    write_file(site / numbered("f", count) / "index.html", "x");
}

}  // namespace quarn::test
