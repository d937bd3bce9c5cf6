// Pushing a packed site to the platform's OCI registry: a registry token from
// the platform API, then the layer, the empty config and the manifest. One
// HTTP client serves every request to the registry; nothing is retried, and
// blobs the registry already holds (found by digest) are not uploaded again.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/http_client.hpp"
#include "output/result.hpp"
#include "site/packed_site.hpp"

namespace quarn {

// An authorised connection to one repository for the length of one deploy.
struct RegistrySession {
    std::string base_url;    // "https://" + registry host, no trailing "/"
    std::string repository;  // "{project}/{app}"
    std::string token;       // sent as Bearer on every registry request
    std::unique_ptr<HttpClient> client;
    std::string repository_path;  // `repository` with each name percent-encoded
};

struct RegistryLogin {
    std::string api_base;
    std::string api_token;      // the session's bearer token
    std::string registry_host;  // the project registry's domain
    std::string project;
    std::string app;
};

// The two tags the manifest is pushed under before its digest.
using SiteTags = std::array<std::string, 2>;

Result<RegistrySession, std::string> registry_login(const RegistryLogin& login);

// A blob's bytes for the upload: in memory, or read from a file as they are
// sent (`file` set, `bytes` empty).
struct BlobBody {
    std::string bytes;
    std::optional<HttpFileBody> file = std::nullopt;
};

// HEAD, and when the registry lacks the blob, a monolithic upload.
// `label` names the blob in messages only.
Result<Unit, std::string> push_blob(RegistrySession& session, std::string_view digest,
                                    std::string_view label, BlobBody body);

Result<PushedArtifact, std::string> push_site_artifact(RegistrySession& session,
                                                       const PackedSite& site,
                                                       const SiteTags& tags);

}  // namespace quarn
