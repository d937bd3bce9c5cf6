/*
 * Builds the registry data for a site upload: the OCI image manifest that points at an empty
 * config and one zstd tar layer, the URL that finishes a blob upload with its digest, and the
 * token taken from a registry's token response.
 */
#include "site/oci.hpp"

#include "api/json_read.hpp"
#include "api/request.hpp"
#include "output/output.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

constexpr std::string_view k_artifact_type = "application/vnd.quarn.static-site.v1";
constexpr std::string_view k_empty_media_type = "application/vnd.oci.empty.v1+json";
constexpr std::string_view k_layer_media_type = "application/vnd.oci.image.layer.v1.tar+zstd";
// A fixed creation time makes the manifest's bytes depend on its fields alone, not on the clock.
constexpr std::string_view k_created = "1970-01-01T00:00:00Z";

json descriptor(std::string_view digest, std::string_view media_type, std::uint64_t size) {
    json d = json::object();
    d["digest"] = digest;
    d["mediaType"] = media_type;
    d["size"] = size;
    return d;
}

// Any letter case: URL schemes are case-insensitive.
bool starts_with_https(std::string_view url) {
    constexpr std::string_view k_scheme = "https://";
    return equals_ignoring_ascii_case(url.substr(0, k_scheme.size()), k_scheme);
}

}  // namespace

std::string site_manifest_bytes(const SiteManifest& manifest) {
    json m = json::object();
    // OCI annotation values are strings, so the file count is written as text.
    m["annotations"] = {{"dev.quarn.site.files", std::to_string(manifest.files)},
                        {"org.opencontainers.image.created", k_created}};
    m["artifactType"] = k_artifact_type;
    m["config"] = descriptor(manifest.config_digest, k_empty_media_type, k_empty_config.size());
    m["layers"] =
        json::array({descriptor(manifest.layer_digest, k_layer_media_type, manifest.layer_size)});
    m["mediaType"] = k_manifest_media_type;
    m["schemaVersion"] = 2;
    return compact_json(m);
}

std::string strip_https(std::string_view text) {
    constexpr std::string_view k_prefix = "https://";
    while (text.starts_with(k_prefix)) text.remove_prefix(k_prefix.size());
    return std::string(text);
}

Result<std::string, std::string> blob_upload_url(std::string_view base_url,
                                                 std::string_view location,
                                                 std::string_view digest) {
    // A Location starting with http counts as absolute; anything else is a path appended to
    // base_url as it stands.
    const bool absolute = location.starts_with("http");
    // Only a move from https to another scheme is refused; a base_url that is not https accepts
    // any Location.
    if (absolute && starts_with_https(base_url) && !starts_with_https(location)) {
        return Err{
            std::string("upload start returned a Location that leaves https — refusing to "
                        "send the registry token over plain HTTP")};
    }
    std::string url =
        absolute ? std::string(location) : std::string(base_url) + std::string(location);
    // A Location that already has a query gets digest added with &; otherwise a query is started
    // with ?.
    url += url.find('?') == std::string::npos ? "?" : "&";
    url += "digest=" + urlencode(digest);
    return url;
}

bool usable_location(std::string_view location) {
    // Only tab and printable ASCII pass; control characters such as CR and LF, and every byte
    // above 0x7e, make the Location unusable.
    for (unsigned char c : location) {
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    }
    return true;
}

Result<std::string, std::string> token_from_response(std::string_view body) {
    auto parsed = parse_json(body);
    if (!parsed) return Err{"bad token response: " + parsed.error()};
    const json& answer = parsed.value();
    constexpr std::string_view k_missing = "registry token response had no token";
    if (!answer.is_object()) return Err{std::string(k_missing)};
    // access_token is read only when the response has no token member.
    const char* member = answer.contains("token") ? "token" : "access_token";
    auto found = string_member(answer, member);
    if (!found) return Err{std::string(k_missing)};
    return *std::move(found);
}

}  // namespace quarn
