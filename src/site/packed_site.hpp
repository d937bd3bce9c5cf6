// What packing a static site produces and what pushing it yields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

struct PackedSite {
    std::vector<std::uint8_t> blob;   // the zstd-compressed tar layer
    std::string digest;               // "sha256:" + 64 lower-case hex digits of `blob`
    std::uint64_t size = 0;           // bytes of `blob`
    std::uint64_t files = 0;          // regular files in the archive
    std::uint64_t content_bytes = 0;  // sum of those files' sizes
};

struct PushedArtifact {
    std::string digest;     // the manifest's digest
    std::string reference;  // registry/repository@digest: becomes the app's image
};

}  // namespace quarn
