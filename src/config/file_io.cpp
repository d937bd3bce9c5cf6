#include "config/file_io.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "util/file_descriptor.hpp"
#include "util/os_error.hpp"

namespace quarn {

Result<Unit, std::string> write_new_file(const std::filesystem::path& path, std::string_view text) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.get() < 0) return Err{os_error_text(errno)};
    if (write_all(file.get(), text) && file.close_now() == 0) return ok_unit;
    const int error = errno;
    // A new file that could not be written whole is ours to take back: left
    // behind, it would stand in the way of the next attempt.
    ::unlink(path.c_str());
    return Err{os_error_text(error)};
}

}  // namespace quarn
