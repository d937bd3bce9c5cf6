// The platform's registry token endpoint, for tests against a real registry.
//
// The registry (token auth) trusts one signing certificate and checks each
// Bearer JWT itself: RS256, a "kid" that is the libtrust fingerprint of the
// signing key, its issuer and service, and the granted actions per repository.
// The service answers GET /v1/registry/token the way the platform does: HTTP
// Basic with any user name and an API token as the password, one or more
// "scope" parameters, a JSON answer with "token" and "access_token".
//
// It knows no HTTP server: `answer` takes the request's Authorization header
// and raw query, so it plugs into whatever serves the fake platform.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::test {

struct RegistryTokenOptions {
    std::string issuer = "quarn-test-issuer";
    std::string service = "quarn-registry";
    std::chrono::seconds ttl{600};
};

// Mints registry JWTs with an RSA key read from a PEM file.
class RegistryTokenIssuer {
public:
    // Throws std::runtime_error when the key cannot be read.
    explicit RegistryTokenIssuer(const std::filesystem::path& key_pem,
                                 RegistryTokenOptions options = {});
    ~RegistryTokenIssuer();
    RegistryTokenIssuer(const RegistryTokenIssuer&) = delete;
    RegistryTokenIssuer& operator=(const RegistryTokenIssuer&) = delete;

    const RegistryTokenOptions& options() const { return m_options; }
    const std::string& key_id() const { return m_key_id; }

    struct Access {
        std::string type;  // "repository"
        std::string name;  // "project/app"
        std::vector<std::string> actions;
    };
    std::string mint(std::string_view subject, const std::vector<Access>& access) const;

private:
    struct Key;
    std::unique_ptr<Key> m_key;
    std::string m_key_id;
    RegistryTokenOptions m_options;
};

// The libtrust key id of a DER SubjectPublicKeyInfo: base32 of the first 30
// bytes of its SHA-256, in twelve groups of four joined by ":".
std::string libtrust_key_id(std::string_view der_public_key);

// A scope parameter "repository:NAME:ACTIONS" (NAME may hold ":").
std::optional<RegistryTokenIssuer::Access> parse_scope(std::string_view scope);

struct TokenAnswer {
    int status = 200;
    std::string body;  // JSON
};

// The endpoint's rules; tests change them while the server runs.
class RegistryTokenService {
public:
    explicit RegistryTokenService(const RegistryTokenIssuer& issuer) : m_issuer(issuer) {}

    void accept_api_token(std::string token);
    // Every scope under the project is refused with 403.
    void deny_project(std::string project);
    // Push is dropped from what the project's scopes are granted.
    void grant_pull_only(std::string project);
    void reset_rules();

    TokenAnswer answer(const std::optional<std::string>& authorization,
                       std::string_view raw_query) const;

private:
    const RegistryTokenIssuer& m_issuer;
    mutable std::mutex m_mutex;
    std::set<std::string> m_api_tokens;
    std::set<std::string> m_denied;
    std::set<std::string> m_pull_only;
};

}  // namespace quarn::test
