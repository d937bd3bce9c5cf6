// The wire formats of a site artifact in an OCI registry, kept apart from the
// requests that carry them: the manifest bytes are a contract (their digest
// names the artifact), so they are built in one place from fixed text order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "output/result.hpp"

namespace quarn {

inline constexpr std::string_view k_manifest_media_type =
    "application/vnd.oci.image.manifest.v1+json";
inline constexpr std::string_view k_empty_config = "{}";

struct SiteManifest {
    std::string config_digest;
    std::string layer_digest;
    std::uint64_t layer_size = 0;
    std::uint64_t files = 0;
};

// The manifest as compact JSON with every object's keys in ascending byte
// order; the same bytes are hashed and sent in every manifest PUT.
std::string site_manifest_bytes(const SiteManifest& manifest);

// Every leading "https://" removed, and nothing else.
std::string strip_https(std::string_view text);

// Where the blob PUT goes: an absolute Location as given, a relative one under
// `base_url`, then the digest as a query parameter. The PUT carries the
// registry token, so an absolute Location that would leave TLS when
// `base_url` is https is refused rather than followed.
Result<std::string, std::string> blob_upload_url(std::string_view base_url,
                                                 std::string_view location,
                                                 std::string_view digest);

// A Location header the upload URL may be built from: tabs and visible ASCII.
bool usable_location(std::string_view location);

// The token of a registry token answer: "token", else "access_token".
Result<std::string, std::string> token_from_response(std::string_view body);

}  // namespace quarn
