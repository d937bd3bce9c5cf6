#include "config/file_io.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/file_descriptor.hpp"
#include "util/os_error.hpp"

namespace quarn {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    // Not blocking on the open: a named pipe would wait there for a writer.
    // Only a regular file is read; a pipe or a device may never end.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::string content;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return content;
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

Result<Unit, std::string> write_file_in_place(const std::filesystem::path& path,
                                              std::string_view text, WriteMode mode) {
    const int flags = mode == WriteMode::create_new ? O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC
                                                    : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    FileDescriptor file(::open(path.c_str(), flags, 0666));
    if (file.get() < 0) return Err{os_error_text(errno)};
    if (!write_all(file.get(), text)) return Err{os_error_text(errno)};
    if (file.close_now() != 0) return Err{os_error_text(errno)};
    return ok_unit;
}

}  // namespace quarn
