/*
 * Fetches the latest version string and a verified build with plain GETs, each through a client
 * built with its own timeout and body limit. download_verified reads the checksum file before the
 * build, so a missing or malformed checksum stops the work before the large download starts. The
 * build is returned only when its SHA-256 equals the published one.
 */
#include "upgrade/fetch.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <span>

#include "config/api_paths.hpp"
#include "upgrade/semver.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

constexpr std::chrono::seconds k_version_timeout{15};
constexpr std::chrono::seconds k_download_timeout{300};
// Quoted bodies are cut to this many characters, so a long body returned in place of a version
// stays short in the message.
constexpr std::size_t k_quoted_body_chars = 40;

HttpClient client_with_timeout(std::chrono::seconds timeout,
                               std::uint64_t max_body_bytes = k_max_body_bytes) {
    HttpClientOptions options;
    options.timeout = timeout;
    options.max_body_bytes = max_body_bytes;
    return HttpClient(options);
}

HttpRequest get_request(const std::string& url) {
    HttpRequest request;
    request.url = url;
    return request;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// The first `count` characters (code points) of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        // Steps over one lead byte and then its continuation bytes, so a two-byte "é" counts as
        // one character. It stops at the end of the text when fewer characters exist.
        do {
            ++at;
        } while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
    }
    return text.substr(0, at);
}

std::string lower_case(std::string_view text) {
    std::string lowered(text);
    // Casting to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

Result<std::string, std::string> hex_sha256(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return sha256_hex(std::span<const std::uint8_t>(data, bytes.size()));
}

}  // namespace

Result<std::string, std::string> fetch_latest_version(std::string_view cli_base) {
    const std::string url = std::string(cli_base) + "/version";
    // A version is a few bytes: its answer is held to the limit of any answer
    // read whole.
    HttpClient client = client_with_timeout(k_version_timeout, k_max_answer_bytes);
    auto response = client.send(get_request(url));
    if (!response) return Err{"could not reach " + url + ": " + response.error().message};
    if (!is_success(response->status)) {
        return Err{url + " returned HTTP " + status_display(response->status)};
    }
    const std::string body = lossy_utf8(response->body);
    const std::string_view version = trim_unicode(body);
    // Anything parse_semver accepts passes this check, such as "v1.2.3-rc1", and the returned
    // string keeps that form as trimmed.
    if (!parse_semver(version)) {
        return Err{url + " did not return a semver (got " +
                   std::string(first_chars(version, k_quoted_body_chars)) + ")"};
    }
    return std::string(version);
}

Result<HttpResponse, std::string> http_get_ok(HttpClient& client, const std::string& url) {
    auto response = client.send(get_request(url));
    if (!response) return Err{"download failed (" + url + "): " + response.error().message};
    if (!is_success(response->status)) {
        return Err{"download failed (" + url + "): HTTP " + status_display(response->status)};
    }
    return *std::move(response);
}

Result<std::string, std::string> download_verified(std::string_view pkg_base,
                                                   std::string_view version,
                                                   std::string_view asset) {
    // The version is one path segment whatever the endpoint or the user wrote,
    // so a "/" or ".." in it cannot point the download somewhere else.
    const std::string url =
        std::string(pkg_base) + "/" + path_segment(version) + "/" + std::string(asset);
    HttpClient client = client_with_timeout(k_download_timeout);

    // The checksum file is read with the same client, timeout and body limit as the build.
    auto checksum = http_get_ok(client, url + ".sha256");
    if (!checksum) return Err{std::move(checksum).error()};
    const std::string checksum_text = lossy_utf8(checksum->body);
    const auto words = split_unicode_white_space(checksum_text);
    const std::string expected = lower_case(words.empty() ? std::string_view() : words.front());
    // A SHA-256 digest in hex is 64 characters long.
    if (expected.size() != 64) {
        return Err{"published checksum for " + std::string(asset) + " is not a sha256"};
    }

    auto build = http_get_ok(client, url);
    if (!build) return Err{std::move(build).error()};
    auto actual = hex_sha256(build->body);
    if (!actual) return Err{"download failed: " + actual.error()};
    if (*actual != expected) {
        return Err{"checksum mismatch for " + std::string(asset) + " (want " + expected + ", got " +
                   *actual + ") — refusing to install"};
    }
    // The body is moved out, so a large build is not copied on return.
    return std::move(build->body);
}

}  // namespace quarn
