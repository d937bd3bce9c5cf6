/*
 * Gives a deploy a private scratch file for the compressed layer: create picks $TMPDIR when it is
 * set and non-empty, else /tmp, and opens an unnamed file there; append writes to it and keeps the
 * byte count that size reports.
 */
#include "site/blob_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "util/os_error.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

std::string temporary_folder() {
    const char* folder = std::getenv("TMPDIR");
    if (folder != nullptr && *folder != '\0') return folder;
    return "/tmp";
}

// Where O_TMPFILE is unknown to the kernel or the file system, open fails
// with one of these, and a named file unlinked at once serves instead.
bool lacks_unnamed_files(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

// Returns a descriptor, or -1 with errno set; only the errors listed in lacks_unnamed_files lead
// to the named fallback, and any other O_TMPFILE failure is returned as it is.
int open_unnamed(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0 || !lacks_unnamed_files(errno)) return fd;
    std::string name = folder + "/quarn-layer-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named < 0) return -1;
    ::unlink(name.c_str());
    return named;
}

}  // namespace

Result<std::shared_ptr<BlobFile>, std::string> BlobFile::create() {
    std::string folder = temporary_folder();
    const int fd = open_unnamed(folder);
    if (fd < 0) {
        // The folder is shown through lossy_utf8 because TMPDIR can hold bytes that are not UTF-8.
        return Err{"creating a temporary file for the packed site in " + lossy_utf8(folder) + ": " +
                   os_error_text(errno) + " — set TMPDIR to a writable folder"};
    }
    return std::make_shared<BlobFile>(fd, std::move(folder));
}

Result<Unit, std::string> BlobFile::append(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!write_all(m_fd.get(), text)) {
        return Err{"writing the packed site to a temporary file in " + lossy_utf8(m_folder) + ": " +
                   os_error_text(errno) +
                   " — free some space there or set TMPDIR to another folder"};
    }
    // Grows only after the whole span was written, so size matches the bytes in the file.
    m_size += bytes.size();
    return ok_unit;
}

}  // namespace quarn
