#include "util/file_descriptor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quarn {

int FileDescriptor::close_now() {
    if (m_fd < 0) return 0;
    const int result = ::close(m_fd);
    m_fd = -1;
    return result;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    // Not blocking on the open: a named pipe would wait there for a writer.
    // Only a regular file is read; a pipe or a device may never end.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return read_to_end(file.get(), static_cast<std::size_t>(info.st_size));
}

std::optional<std::string> read_to_end(int fd, std::size_t expected_size) {
    // Read straight into the string: one more byte than expected, so that
    // a file of the size fstat gave ends on the first try with no copy.
    constexpr std::size_t k_chunk = 8192;
    std::string content(expected_size > 0 ? expected_size + 1 : k_chunk, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) content.resize(std::max(2 * used, k_chunk));
        const ssize_t got = ::read(fd, content.data() + used, content.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    content.resize(used);
    return content;
}

}  // namespace quarn
