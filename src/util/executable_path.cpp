/*
 * Locates the running executable. On macOS it asks dyld and resolves the answer with realpath.
 * Elsewhere it reads /proc/self/exe and passes the result through without_deleted_mark.
 */
#include "util/executable_path.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#ifdef __APPLE__
#include <mach-o/dyld.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#endif

#include "util/os_error.hpp"

namespace quarn {

namespace fs = std::filesystem;

namespace {

// Identity is compared by device and inode, so different spellings of one file match.
bool same_file(const fs::path& a, const fs::path& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

fs::path without_deleted_mark(const fs::path& reported, const fs::path& running) {
    constexpr std::string_view k_mark = " (deleted)";
    const std::string& text = reported.native();
    // "/usr/bin/quarn (deleted)" becomes "/usr/bin/quarn" unless a file of that whole name is the
    // running one.
    if (!text.ends_with(k_mark) || same_file(reported, running)) return reported;
    return fs::path(text.substr(0, text.size() - k_mark.size()));
}

Result<fs::path, std::string> running_executable() {
#ifdef __APPLE__
    std::uint32_t size = 0;
    // The first call only reports the size needed, including the terminator.
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
        return Err{std::string("the executable's path is too long")};
    }
    char resolved[PATH_MAX];
    if (::realpath(buffer.c_str(), resolved) == nullptr) return Err{os_error_text(errno)};
    return fs::path(resolved);
#else
    constexpr const char* k_link = "/proc/self/exe";
    std::error_code ec;
    const fs::path path = fs::read_symlink(k_link, ec);
    if (ec) return Err{os_error_text(ec)};
    // The link itself serves as running, since stat follows it to the file actually running.
    return without_deleted_mark(path, k_link);
#endif
}

}  // namespace quarn
