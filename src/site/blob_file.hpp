// The compressed layer on disk while a deploy lasts. A layer can be far larger
// than the memory the program may use, so it is written to a private
// temporary file as it is compressed and uploaded from there.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "output/result.hpp"
#include "util/file_descriptor.hpp"

namespace quarn {

// A file readable and writable by its owner alone that has no name on disk
// (made with O_TMPFILE, or named and unlinked at once where the file system
// lacks that): it disappears with its descriptor on every road out of the
// program, a crash or a kill included. It lives in $TMPDIR, else /tmp.
class BlobFile {
public:
    static Result<std::shared_ptr<BlobFile>, std::string> create();

    BlobFile(int fd, std::string folder) : m_fd(fd), m_folder(std::move(folder)) {}

    // Appends at the end; a failure (a full disk) names the folder.
    Result<Unit, std::string> append(std::span<const std::uint8_t> bytes);

    int fd() const { return m_fd.get(); }
    std::uint64_t size() const { return m_size; }

private:
    FileDescriptor m_fd;
    std::string m_folder;
    std::uint64_t m_size = 0;
};

}  // namespace quarn
