// What packing a static site produces and what pushing it yields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "site/blob_file.hpp"

namespace quarn {

// The layer (the zstd-compressed tar archive) is in `blob_file` when packed
// from a folder; a layer made in memory (a small one, by hand) is in `blob`
// instead, and `blob_file` is empty.
struct PackedSite {
    std::shared_ptr<const BlobFile> blob_file;
    std::vector<std::uint8_t> blob;
    std::string digest;               // "sha256:" + 64 lower-case hex digits of the layer
    std::uint64_t size = 0;           // bytes of the layer
    std::uint64_t files = 0;          // regular files in the archive
    std::uint64_t content_bytes = 0;  // sum of those files' sizes
};

struct PushedArtifact {
    std::string digest;     // the manifest's digest
    std::string reference;  // registry/repository@digest: becomes the app's image
};

}  // namespace quarn
