/*
 * Logs in to the registry and pushes one packed site as an OCI artifact. registry_login trades the
 * platform API token for a registry bearer token and builds the session (token, https base URL,
 * encoded repository path, HTTP client), so it must come before any push. push_site_artifact then
 * sends the layer blob, then the empty config blob, and only after both succeed the manifest, once
 * for each of two tags and once for its own digest. Every request after login authenticates with
 * the session's bearer token.
 */
#include "site/push.hpp"

#include <chrono>

#include "api/request.hpp"
#include "site/oci.hpp"
#include "site/pack.hpp"
#include "util/crypto.hpp"

namespace quarn {

namespace {

// Used both for the session client, which also carries the blob upload, and for the separate token
// client in registry_login.
constexpr std::chrono::seconds k_registry_timeout{300};

HttpHeaders bearer(const RegistrySession& session) {
    return {{"authorization", "Bearer " + session.token}};
}

// For project "web" and app "docs" the scope is "repository:web/docs:push,pull", encoded whole as
// one query value, so its ':' and '/' are escaped too.
std::string token_url(const RegistryLogin& login, std::string_view repository) {
    const std::string scope = "repository:" + std::string(repository) + ":push,pull";
    return trim_trailing_slashes(login.api_base) +
           "/v1/registry/token?service=quarn-registry&scope=" + urlencode(scope);
}

// Start a monolithic upload and return the URL its PUT goes to.
Result<std::string, std::string> start_upload(RegistrySession& session, std::string_view digest,
                                              std::string_view label) {
    HttpRequest post{.method = "POST",
                     .url = session.base_url + "/v2/" + session.repository_path + "/blobs/uploads/",
                     .headers = bearer(session),
                     .body = {}};
    post.headers.emplace_back("content-length", "0");
    auto answer = session.client->send(post);
    if (!answer) return Err{"upload start: " + answer.error().message};
    if (!is_success_status(answer->status)) {
        return Err{"upload start for " + std::string(label) + ": HTTP " +
                   status_display(answer->status)};
    }
    const auto location = answer->header("location");
    // Only tabs and visible ASCII get through, so a Location holding other bytes is refused before
    // it is ever joined into a URL.
    if (!location || !usable_location(*location)) {
        return Err{std::string("upload start returned no Location")};
    }
    // Fails when an absolute Location would leave https, because the PUT built from this URL
    // carries the bearer token.
    return blob_upload_url(session.base_url, *location, digest);
}

Result<Unit, std::string> put_manifest(RegistrySession& session, const std::string& reference,
                                       const std::string& manifest) {
    HttpRequest put{
        .method = "PUT",
        .url = session.base_url + "/v2/" + session.repository_path + "/manifests/" + reference,
        .headers = bearer(session),
        .body = manifest};
    // The body sent is the exact manifest string the caller hashed, so the digest reference
    // matches the bytes stored.
    put.headers.emplace_back("content-type", k_manifest_media_type);
    auto answer = session.client->send(put);
    if (!answer) return Err{"manifest PUT: " + answer.error().message};
    if (!is_success_status(answer->status)) {
        return Err{"manifest PUT " + reference + ": HTTP " + status_display(answer->status) + " " +
                   answer->body};
    }
    return ok_unit;
}

// A packed layer is uploaded straight from its file, never copied into memory.
BlobBody layer_body(const PackedSite& site) {
    // An in-memory layer is copied into the string body; a file-backed one leaves the bytes empty
    // and sends the file descriptor and size instead.
    if (!site.blob_file) return {.bytes = std::string(site.blob.begin(), site.blob.end())};
    return {.bytes = {},
            .file = HttpFileBody{.fd = site.blob_file->fd(), .size = site.blob_file->size()}};
}

}  // namespace

Result<RegistrySession, std::string> registry_login(const RegistryLogin& login) {
    RegistrySession session;
    session.repository = login.project + "/" + login.app;
    // Names travel raw in the token scope and the reference but are encoded
    // in URL paths, so a name can never step outside its repository.
    session.repository_path = urlencode(login.project) + "/" + urlencode(login.app);
    session.client = std::make_unique<HttpClient>(HttpClientOptions{.timeout = k_registry_timeout});

    // The API token is sent as the password of the fixed user "_token" in Basic authentication.
    auto credentials = base64_encode("_token:" + login.api_token);
    if (!credentials) return Err{std::move(credentials).error()};
    HttpRequest request{.method = "GET",
                        .url = token_url(login, session.repository),
                        .headers = {{"authorization", "Basic " + *credentials}},
                        .body = {}};
    // The token comes from the platform API as a JSON answer, held to the
    // size of one; the registry's own answers keep the push's client.
    HttpClient api_client(
        HttpClientOptions{.timeout = k_registry_timeout, .max_body_bytes = k_max_answer_bytes});
    // A separate client with a body limit, so a denial message built from answer->body below stays
    // within k_max_answer_bytes.
    auto answer = api_client.send(request);
    if (!answer) return Err{"registry token request failed: " + answer.error().message};
    if (!is_success_status(answer->status)) {
        return Err{"registry token denied (" + status_display(answer->status) +
                   ") — do you have registry.write on " + login.project + "? " + answer->body};
    }
    auto token = token_from_response(answer->body);
    if (!token) return Err{std::move(token).error()};

    session.token = std::move(token).value();
    session.base_url = "https://" + trim_trailing_slashes(strip_https(login.registry_host));
    return session;
}

Result<Unit, std::string> push_blob(RegistrySession& session, std::string_view digest,
                                    std::string_view label, BlobBody body) {
    // The blob's own digest names it, so a success status here means the registry already holds it
    // and no upload happens; any other status falls through to uploading.
    HttpRequest head{.method = "HEAD",
                     .url = session.base_url + "/v2/" + session.repository_path + "/blobs/" +
                            std::string(digest),
                     .headers = bearer(session),
                     .body = {}};
    auto check = session.client->send(head);
    if (!check) return Err{"blob HEAD: " + check.error().message};
    if (is_success_status(check->status)) return ok_unit;

    auto url = start_upload(session, digest, label);
    if (!url) return Err{std::move(url).error()};

    // Exactly one of the body sources is filled in by layer_body or the caller; bytes are moved,
    // the file body is passed as given.
    HttpRequest put{.method = "PUT",
                    .url = std::move(url).value(),
                    .headers = bearer(session),
                    .body = std::move(body.bytes),
                    .body_file = body.file};
    put.headers.emplace_back("content-type", "application/octet-stream");
    auto stored = session.client->send(put);
    if (!stored) return Err{"blob upload: " + stored.error().message};
    if (!is_success_status(stored->status)) {
        return Err{"blob upload for " + std::string(label) + ": HTTP " +
                   status_display(stored->status)};
    }
    return ok_unit;
}

Result<PushedArtifact, std::string> push_site_artifact(RegistrySession& session,
                                                       const PackedSite& site,
                                                       const SiteTags& tags) {
    auto layer = push_blob(session, site.digest, "site layer", layer_body(site));
    if (!layer) return Err{std::move(layer).error()};

    // Computed on every push; after the first push the HEAD check normally finds the config
    // already stored.
    auto config_digest = sha256_digest(k_empty_config);
    if (!config_digest) return Err{std::move(config_digest).error()};
    auto config = push_blob(session, *config_digest, "empty config",
                            BlobBody{.bytes = std::string(k_empty_config)});
    if (!config) return Err{std::move(config).error()};

    // The manifest depends only on the digests, the layer size and the file count, so identical
    // site content yields the same manifest and the same digest.
    const std::string manifest = site_manifest_bytes({.config_digest = *config_digest,
                                                      .layer_digest = site.digest,
                                                      .layer_size = site.size,
                                                      .files = site.files});
    auto manifest_digest = sha256_digest(manifest);
    if (!manifest_digest) return Err{std::move(manifest_digest).error()};
    // The same bytes are PUT under both tags and then the digest; the first failure stops the
    // loop, and tags already written stay updated.
    for (const std::string& reference : {tags[0], tags[1], *manifest_digest}) {
        auto pushed = put_manifest(session, reference, manifest);
        if (!pushed) return Err{std::move(pushed).error()};
    }
    return PushedArtifact{
        .digest = *manifest_digest,
        .reference =
            strip_https(session.base_url) + "/" + session.repository + "@" + *manifest_digest,
    };
}

}  // namespace quarn
