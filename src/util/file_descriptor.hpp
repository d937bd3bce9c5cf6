// An owned file descriptor, closed on every road out; writing all of a text
// to a descriptor through short writes and interruptions; reading a small
// regular file whole, within a size limit, without ever waiting on a pipe or
// a device; reading what a descriptor holds up to its end (standard input),
// or only up to a limit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    // Closes now, so that a failure of the final flush is seen: close's own
    // result, with errno set on failure.
    int close_now();
    // Closes, ignoring the outcome.
    void reset() { (void)close_now(); }

private:
    int m_fd;
};

// False with errno set when a write fails.
bool write_all(int fd, std::string_view bytes);

// The limit of a small file: the state a program keeps for itself and the
// configuration a person writes (app.toml, Docker's config.json) take a few
// kilobytes, so one far larger is damaged or not what it seems (a link to a
// file of /proc), and reading it whole could exhaust memory.
inline constexpr std::size_t k_small_file_limit = std::size_t{1} << 20;

// The whole content, or none when the file cannot be opened or read, is not
// a regular file (a folder, a named pipe or a device of that name), or holds
// more than `size_limit` bytes (then nothing of it is read, and errno is
// EFBIG). Every file the program reads whole is a small one.
std::optional<std::string> read_whole_file(const std::filesystem::path& path,
                                           std::size_t size_limit = k_small_file_limit);

// Everything up to the end of `fd`, or none when a read fails (a closed
// descriptor, an I/O error). `expected_size` (0: unknown) only sizes the
// first read.
std::optional<std::string> read_to_end(int fd, std::size_t expected_size = 0);

// Everything up to the end of `fd` when it holds at most `limit` bytes; none
// when a read fails, or (errno EFBIG) when there is more, of which at most
// one byte past `limit` was read.
std::optional<std::string> read_up_to(int fd, std::size_t limit);

}  // namespace quarn
