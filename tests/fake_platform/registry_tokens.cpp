/*
 * Fakes a container registry's token endpoint. RegistryTokenService checks the password of Basic
 * credentials against the accepted API tokens, parses each scope query value into an Access,
 * narrows it by the deny and pull-only rules, and has RegistryTokenIssuer mint an RS256-signed
 * JWT. The issuer loads one private key from a PEM file and derives the JWT header's kid from its
 * DER public key; each mint stamps issuer, audience, lifetime and the granted access. The token
 * and rule sets share one mutex, so rules may change while requests are answered.
 */
#include "fake_platform/registry_tokens.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "fake_platform/encoding.hpp"

namespace quarn::test {

using json = nlohmann::json;

// Owns the loaded key and frees it when the issuer goes; EVP_PKEY_free ignores null, so a
// constructor that throws before loading is covered.
struct RegistryTokenIssuer::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

namespace {

// Gathers every value of a repeated parameter, percent-decoded; pieces without '=' are skipped.
// E.g. "scope=a&scope=b%3Ac" gives {"a", "b:c"}.
std::vector<std::string> query_values(std::string_view query, std::string_view name) {
    std::vector<std::string> values;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name && eq != std::string_view::npos) {
            values.push_back(percent_decode(pair.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return values;
}

// Two hex characters per byte, so mint's 8 bytes make a 16-character jti.
std::string random_hex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    RAND_bytes(raw.data(), static_cast<int>(raw.size()));
    std::string out;
    for (unsigned char b : raw) {
        std::array<char, 3> hex{};
        std::snprintf(hex.data(), hex.size(), "%02x", b);
        out += hex.data();
    }
    return out;
}

TokenAnswer json_answer(int status, const json& body) { return {status, body.dump()}; }

}  // namespace

// Takes the first 30 bytes of the SHA-256 of the DER public key in base32, grouped by four with
// colons: 48 characters in 12 groups, 59 characters in all.
std::string libtrust_key_id(std::string_view der_public_key) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> hash{};
    SHA256(reinterpret_cast<const unsigned char*>(der_public_key.data()), der_public_key.size(),
           hash.data());
    constexpr std::string_view k_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    // 30 bytes are 240 bits: exactly 48 base32 characters, no padding.
    std::string b32;
    unsigned buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < 30; ++i) {
        // Only the low `bits` bits are still pending; the 0x1f mask takes the top five of them,
        // and higher bits left by the shifts are masked out.
        buffer = (buffer << 8) | hash[i];
        bits += 8;
        while (bits >= 5) {
            b32.push_back(k_alphabet[(buffer >> (bits - 5)) & 0x1f]);
            bits -= 5;
        }
    }
    std::string id;
    for (std::size_t i = 0; i < b32.size(); i += 4) {
        if (!id.empty()) id.push_back(':');
        id += b32.substr(i, 4);
    }
    return id;
}

// Splits at the first and last colon, so a name may hold colons:
// "repository:host:5000/app:pull,push" gives name "host:5000/app" with pull and push. Fewer than
// two colons gives nullopt; empty actions are dropped.
std::optional<RegistryTokenIssuer::Access> parse_scope(std::string_view scope) {
    const std::size_t first = scope.find(':');
    const std::size_t last = scope.rfind(':');
    if (first == std::string_view::npos || first == last) return std::nullopt;
    RegistryTokenIssuer::Access access;
    access.type = std::string(scope.substr(0, first));
    access.name = std::string(scope.substr(first + 1, last - first - 1));
    std::string_view actions = scope.substr(last + 1);
    while (!actions.empty()) {
        const std::size_t comma = actions.find(',');
        const std::string_view action = actions.substr(0, comma);
        if (!action.empty()) access.actions.emplace_back(action);
        if (comma == std::string_view::npos) break;
        actions.remove_prefix(comma + 1);
    }
    return access;
}

// Opening or parsing failure throws; i2d_PUBKEY allocates the DER buffer, which is freed once the
// key id is made.
RegistryTokenIssuer::RegistryTokenIssuer(const std::filesystem::path& key_pem,
                                         RegistryTokenOptions options)
    : m_key(std::make_unique<Key>()), m_options(std::move(options)) {
    std::FILE* file = std::fopen(key_pem.c_str(), "r");
    if (file == nullptr) throw std::runtime_error("cannot open " + key_pem.string());
    m_key->pkey = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (m_key->pkey == nullptr) throw std::runtime_error("no private key in " + key_pem.string());
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(m_key->pkey, &der);
    if (length <= 0) throw std::runtime_error("cannot encode the public key");
    m_key_id = libtrust_key_id(std::string_view(reinterpret_cast<char*>(der), length));
    OPENSSL_free(der);
}

RegistryTokenIssuer::~RegistryTokenIssuer() = default;

std::string RegistryTokenIssuer::mint(std::string_view subject,
                                      const std::vector<Access>& access) const {
    // Expiry is now plus the ttl, and nbf is 10 seconds before iat.
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    json granted = json::array();
    for (const Access& a : access) {
        granted.push_back({{"type", a.type}, {"name", a.name}, {"actions", a.actions}});
    }
    const json header = {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", m_key_id}};
    const json claims = {{"iss", m_options.issuer},  {"sub", subject},
                         {"aud", m_options.service}, {"exp", now + m_options.ttl.count()},
                         {"nbf", now - 10},          {"iat", now},
                         {"jti", random_hex(8)},     {"access", granted}};
    // The signed text is the base64url header and claims joined by '.', as a JWT requires.
    const std::string signing_input = base64url(header.dump()) + "." + base64url(claims.dump());

    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t length = 0;
    std::string signature;
    // The first DigestSign with a null buffer only reports the signature size; the comma
    // expression resizes inside the && chain so any failing step skips the rest, and the context
    // is freed before the throw.
    const bool signed_ok =
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, m_key->pkey) == 1 &&
        EVP_DigestSign(ctx, nullptr, &length,
                       reinterpret_cast<const unsigned char*>(signing_input.data()),
                       signing_input.size()) == 1 &&
        (signature.resize(length), true) &&
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(signing_input.data()),
                       signing_input.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!signed_ok) throw std::runtime_error("RS256 signing failed");
    // The second call reports the real length, which may be below the queried size.
    signature.resize(length);
    return signing_input + "." + base64url(signature);
}

void RegistryTokenService::accept_api_token(std::string token) {
    std::lock_guard lock(m_mutex);
    m_api_tokens.insert(std::move(token));
}

void RegistryTokenService::deny_project(std::string project) {
    std::lock_guard lock(m_mutex);
    m_denied.insert(std::move(project));
}

void RegistryTokenService::grant_pull_only(std::string project) {
    std::lock_guard lock(m_mutex);
    m_pull_only.insert(std::move(project));
}

// Only the deny and pull-only rules are cleared; accepted API tokens stay.
void RegistryTokenService::reset_rules() {
    std::lock_guard lock(m_mutex);
    m_denied.clear();
    m_pull_only.clear();
}

// The "Basic " prefix is matched in any case and the rest Base64-decoded, then split at the first
// colon so a password may hold colons; malformed credentials leave user and password empty.
TokenAnswer RegistryTokenService::answer(const std::optional<std::string>& authorization,
                                         std::string_view raw_query) const {
    std::string user;
    std::string password;
    if (authorization && authorization->size() > 6 &&
        std::equal(authorization->begin(), authorization->begin() + 6, "Basic ",
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        const std::string decoded = base64_decode(std::string_view(*authorization).substr(6));
        const std::size_t colon = decoded.find(':');
        if (colon != std::string::npos) {
            user = decoded.substr(0, colon);
            password = decoded.substr(colon + 1);
        }
    }
    std::lock_guard lock(m_mutex);
    // Only the password is checked against the accepted tokens; the user name is not.
    if (!m_api_tokens.contains(password)) {
        return json_answer(401, {{"detail", "bad credentials"}});
    }
    std::vector<RegistryTokenIssuer::Access> access;
    for (const std::string& scope : query_values(raw_query, "scope")) {
        auto parsed = parse_scope(scope);
        if (!parsed) continue;
        // The project is the repository name up to its first '/', or the whole name.
        const std::string project = parsed->name.substr(0, parsed->name.find('/'));
        // One denied project fails the whole request with 403, whatever the other scopes grant.
        if (m_denied.contains(project)) {
            return json_answer(403, {{"detail", "no registry.write on " + project}});
        }
        // Unknown actions are dropped, and in a pull-only project all but pull: "pull,push,*"
        // becomes "pull". An Access left with no actions is still granted.
        std::erase_if(parsed->actions, [&](const std::string& action) {
            const bool known = action == "pull" || action == "push" || action == "*";
            return !known || (action != "pull" && m_pull_only.contains(project));
        });
        access.push_back(std::move(*parsed));
    }
    // The subject is the Basic user name; without scopes the token grants an empty access list.
    const std::string token = m_issuer.mint(user, access);
    // The same token goes under both keys; expires_in is the ttl count also added to exp.
    return json_answer(200, {{"token", token},
                             {"access_token", token},
                             {"expires_in", m_issuer.options().ttl.count()}});
}

}  // namespace quarn::test
