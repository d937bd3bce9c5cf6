/*
 * Writes the bytes to a temporary file beside the target, flushes them, optionally sets the file's
 * mode, and renames it over the target. Each failure reports the step, the temporary path and the
 * operating system's error text. The temporary file is removed on failure unless the options keep
 * it after a write or mode failure.
 */
#include "upgrade/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "util/file_descriptor.hpp"

namespace quarn {

namespace fs = std::filesystem;

namespace {

// macOS's fsync leaves the data in the drive's cache; F_FULLFSYNC asks the
// drive to write it out. Elsewhere fsync is the full flush.
bool flush_to_storage(int fd) {
#ifdef F_FULLFSYNC
    int rc = 0;
    do {
        rc = ::fcntl(fd, F_FULLFSYNC);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return true;
    // ENOTSUP or EINVAL means the full flush is not supported there, so plain fsync is tried
    // instead.
    if (errno != ENOTSUP && errno != EINVAL) return false;
#endif
    return ::fsync(fd) == 0;
}

ReplaceError failed(ReplaceError::Step step, const fs::path& temp, int error_number) {
    return ReplaceError{step, temp, errno_text(error_number)};
}

}  // namespace

std::string errno_text(int error_number) {
    return std::error_code(error_number, std::system_category()).message() + " (os error " +
           std::to_string(error_number) + ")";
}

Result<Unit, ReplaceError> replace_file(const fs::path& target, std::string_view bytes,
                                        const ReplaceOptions& options) {
    // Example: target "/usr/local/bin/quarn" in process 4242 uses the temporary name
    // ".quarn.tmp-4242".
    const std::string name = options.temp_name.empty() ? "." + target.filename().string() +
                                                             ".tmp-" + std::to_string(::getpid())
                                                       : options.temp_name;
    const fs::path temp = target.parent_path() / name;
    const auto write_failed = [&](int error_number) {
        if (!options.keep_temp_after_write_failure) ::unlink(temp.c_str());
        return Err{failed(ReplaceError::Step::write, temp, error_number)};
    };

    // O_TRUNC empties a leftover file of the same name. The mode applies only when the file is
    // created, and the umask reduces it.
    FileDescriptor fd(
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, options.mode));
    if (fd.get() < 0) return Err{failed(ReplaceError::Step::write, temp, errno)};
    if (!write_all(fd.get(), bytes) || !flush_to_storage(fd.get())) {
        // errno is saved before fd.reset, whose close could overwrite it.
        const int error_number = errno;
        fd.reset();
        return write_failed(error_number);
    }
    // A failed close also counts as a write failure.
    if (fd.close_now() != 0) return write_failed(errno);
    // chmod is not reduced by the umask, so final_mode becomes the exact mode.
    if (options.final_mode && ::chmod(temp.c_str(), *options.final_mode) != 0) {
        const int error_number = errno;
        if (!options.keep_temp_after_write_failure) ::unlink(temp.c_str());
        return Err{failed(ReplaceError::Step::mode, temp, error_number)};
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error_number = errno;
        ::unlink(temp.c_str());
        return Err{failed(ReplaceError::Step::rename, temp, error_number)};
    }
    return ok_unit;
}

}  // namespace quarn
