// Site folders whose symbolic links multiply the paths a walk that follows
// them meets.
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

// Folders f000 to f`count`, each holding two links, "a" and "b", to the
// next, so that the last is reached by 2^count paths and a walk that follows
// every link never ends.
inline void make_link_fan_out(const std::filesystem::path& site, int count) {
    for (int i = 0; i < count; ++i) {
        const std::filesystem::path folder = site / numbered("f", i);
        std::filesystem::create_directories(folder);
        std::filesystem::create_symlink("../" + numbered("f", i + 1), folder / "a");
        std::filesystem::create_symlink("../" + numbered("f", i + 1), folder / "b");
    }
    write_file(site / numbered("f", count) / "index.html", "x");
}

// One folder, "shared", of `files` files (logo.png, then p001.html on) and
// `links` links to it beside it, l000 on: the folder's files are reached by
// `links` + 1 paths each.
inline void make_links_to_one_folder(const std::filesystem::path& site, int links, int files = 1) {
    write_file(site / "shared" / "logo.png", "png");
    for (int i = 1; i < files; ++i) write_file(site / "shared" / (numbered("p", i) + ".html"), "p");
    for (int i = 0; i < links; ++i) {
        std::filesystem::create_symlink("shared", site / numbered("l", i));
    }
}

}  // namespace quarn::test
