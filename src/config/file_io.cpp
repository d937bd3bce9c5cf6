#include "config/file_io.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "util/os_error.hpp"

namespace quarn {

namespace {

// Closes the descriptor on every road out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now, so a failure of the final flush is seen.
    int close_now() {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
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
    while (!text.empty()) {
        const ssize_t wrote = ::write(file.get(), text.data(), text.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return Err{os_error_text(errno)};
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    if (file.close_now() != 0) return Err{os_error_text(errno)};
    return ok_unit;
}

}  // namespace quarn
