#include "util/file_descriptor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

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

namespace {

// Reads straight into the string: one more byte than expected, so that a
// file of the size fstat gave ends on the first try with no copy. None past
// `limit` bytes, so a file that grows while it is read stays bounded too; the
// buffer never outgrows the one byte past `limit` that tells so.
std::optional<std::string> read_at_most(int fd, std::size_t expected_size, std::size_t limit) {
    constexpr std::size_t k_chunk = 8192;
    const std::size_t most = limit < std::numeric_limits<std::size_t>::max() ? limit + 1 : limit;
    std::string content(std::min(expected_size > 0 ? expected_size + 1 : k_chunk, most), '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) content.resize(std::min(std::max(2 * used, k_chunk), most));
        const ssize_t got = ::read(fd, content.data() + used, content.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
        if (used > limit) {
            errno = EFBIG;
            return std::nullopt;
        }
    }
    content.resize(used);
    return content;
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& path,
                                           std::size_t size_limit) {
    // Not blocking on the open: a named pipe would wait there for a writer.
    // Only a regular file is read; a pipe or a device may never end.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size > size_limit) {
        errno = EFBIG;
        return std::nullopt;
    }
    return read_at_most(file.get(), size, size_limit);
}

std::optional<std::string> read_to_end(int fd, std::size_t expected_size) {
    return read_at_most(fd, expected_size, std::numeric_limits<std::size_t>::max());
}

std::optional<std::string> read_up_to(int fd, std::size_t limit) {
    return read_at_most(fd, 0, limit);
}

}  // namespace quarn
