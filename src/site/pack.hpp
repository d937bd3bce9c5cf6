// Packing a static site folder into the single layer of its OCI artifact: a
// reproducible tar archive (see tar_writer.hpp) compressed as one zstd frame.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/result.hpp"
#include "site/packed_site.hpp"
#include "site/tar_writer.hpp"

namespace quarn {

// Walks `dir` (a path as written in app.toml, relative to the working folder
// or absolute), archives every file below it and compresses the archive.
// Failures are plain messages; the deploy flow gives them their kind.
Result<PackedSite, std::string> pack_site(const std::string& dir);

// "sha256:" followed by the lower-case hex SHA-256 of `bytes`; fails only
// when libcrypto cannot be loaded.
Result<std::string, std::string> sha256_digest(std::span<const std::uint8_t> bytes);
Result<std::string, std::string> sha256_digest(std::string_view bytes);

struct TarSummary {
    std::uint64_t files = 0;
    std::uint64_t content_bytes = 0;
};

// The uncompressed archive of `dir`, streamed into `sink`: what pack_site
// compresses. An empty folder gives a valid archive of zero files; deciding
// that nothing to deploy is an error is pack_site's business.
Result<TarSummary, std::string> write_site_tar(const std::string& dir, TarSink& sink);

// A file or folder as the file system knows it, whatever path leads there.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// A file the walk found: its path as joined during the walk, its entry's
// name, and what the walk judged there: whether the path was a symbolic link
// (one leading out of the site folder is refused) and which file it reached.
struct SiteFile {
    std::string path;
    std::string name;
    bool is_link = false;
    FileId seen;
};

// The two halves of write_site_tar. The walk lists, judges and names every
// file below `dir`, in archive order; the archiving opens them one by one,
// later, and refuses a file that is no longer the one the walk judged.
Result<std::vector<SiteFile>, std::string> list_site_files(const std::string& dir);
Result<TarSummary, std::string> write_site_files(const std::vector<SiteFile>& files, TarSink& sink);

// The names in the folder at `path`, sorted, once it is checked to still be
// the folder `seen` that the walk entered: the walk lists each folder by its
// path some time after judging it.
Result<std::vector<std::string>, std::string> list_site_folder(const std::string& path,
                                                               FileId seen);

}  // namespace quarn
