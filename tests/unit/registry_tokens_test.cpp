// The fake platform's registry tokens: the real registry is the judge of
// their signature (tests/peers); here, what the endpoint grants and refuses.
#include "fake_platform/registry_tokens.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <regex>

#include <nlohmann/json.hpp>

#include "support/process.hpp"

namespace quarn::test {
namespace {

using json = nlohmann::json;

// Turns one base64url segment back into JSON: '-' and '_' are mapped to the standard alphabet and
// '=' padding is added up to a multiple of four, because EVP_DecodeBlock only reads padded
// standard base64.
json decode_part(const std::string& part) {
    std::string b64 = part;
    for (char& c : b64) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (b64.size() % 4 != 0) b64.push_back('=');
    std::string out(b64.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(b64.data()),
                                  static_cast<int>(b64.size()));
    // EVP_DecodeBlock counts three output bytes for every four input characters, padding included,
    // so the padded tail comes out as zero bytes; the loop below trims them so json::parse sees
    // only the decoded text.
    out.resize(static_cast<std::size_t>(n));
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return json::parse(out);
}

// Each test gets a fresh 2048-bit RSA key written as PEM into its own temporary directory, an
// issuer built from that key file, and a service that accepts the API token "key".
class RegistryTokens : public testing::Test {
protected:
    RegistryTokens() {
        EVP_PKEY* key = EVP_RSA_gen(2048);
        std::FILE* file = std::fopen((m_dir / "token.key").c_str(), "w");
        PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(file);
        EVP_PKEY_free(key);
        // The key file has to be written and closed before this line, since the issuer is built
        // from the path and not from the key in memory.
        m_issuer = std::make_unique<RegistryTokenIssuer>(m_dir / "token.key");
        m_service = std::make_unique<RegistryTokenService>(*m_issuer);
        m_service->accept_api_token("key");
    }

    // The claims of the token in a 200 answer.
    json claims(const TokenAnswer& answer) {
        EXPECT_EQ(answer.status, 200) << answer.body;
        const std::string token = json::parse(answer.body).at("token");
        const std::size_t dot = token.find('.');
        // The claims are the middle of the three dot-separated parts, cut between the first and
        // the last dot: for "h.c.s", dot is 1 and rfind gives 3, so substr(2, 1) yields "c".
        return decode_part(token.substr(dot + 1, token.rfind('.') - dot - 1));
    }

    TempDir m_dir;
    std::unique_ptr<RegistryTokenIssuer> m_issuer;
    // Declared after the issuer it was given, the service is destroyed first.
    std::unique_ptr<RegistryTokenService> m_service;
};

constexpr const char* k_basic_token_key = "Basic X3Rva2VuOmtleQ==";  // _token:key
constexpr const char* k_push_scope =
    "service=quarn-registry&scope=repository%3Ap%2Fa%3Apush%2Cpull";

TEST_F(RegistryTokens, KeyIdIsTheLibtrustFingerprintShape) {
    // Twelve groups of four characters from A–Z and 2–7, joined by colons.
    EXPECT_TRUE(std::regex_match(m_issuer->key_id(), std::regex("([A-Z2-7]{4}:){11}[A-Z2-7]{4}")))
        << m_issuer->key_id();
}

TEST_F(RegistryTokens, GrantsTheScopeToTheBasicUser) {
    const TokenAnswer answer = m_service->answer(k_basic_token_key, k_push_scope);
    const json body = json::parse(answer.body);
    EXPECT_EQ(body.at("token"), body.at("access_token"));
    const json c = claims(answer);
    EXPECT_EQ(c.at("sub"), "_token");
    EXPECT_EQ(c.at("aud"), "quarn-registry");
    EXPECT_EQ(c.at("iss"), "quarn-test-issuer");
    EXPECT_EQ(c.at("access"),
              json::parse(R"([{"type":"repository","name":"p/a","actions":["push","pull"]}])"));
    EXPECT_GT(c.at("exp").get<std::int64_t>(), c.at("nbf").get<std::int64_t>());
}

// Missing credentials, a wrong secret and a non-Basic scheme are all 401. Then the project rules
// are tried in turn: pull-only narrows the granted actions, deny turns the answer into a 403 with
// a detail, and reset_rules restores the full grant.
TEST_F(RegistryTokens, RulesRefuseOrNarrow) {
    EXPECT_EQ(m_service->answer(std::nullopt, k_push_scope).status, 401);
    EXPECT_EQ(m_service->answer("Basic X3Rva2VuOm5vcGU=", k_push_scope).status, 401);  // nope
    EXPECT_EQ(m_service->answer("Bearer key", k_push_scope).status, 401);

    m_service->grant_pull_only("p");
    EXPECT_EQ(
        claims(m_service->answer(k_basic_token_key, k_push_scope)).at("access")[0].at("actions"),
        json::array({"pull"}));

    m_service->deny_project("p");
    const TokenAnswer denied = m_service->answer(k_basic_token_key, k_push_scope);
    EXPECT_EQ(denied.status, 403);
    EXPECT_EQ(denied.body, R"({"detail":"no registry.write on p"})");

    m_service->reset_rules();
    EXPECT_EQ(m_service->answer(k_basic_token_key, k_push_scope).status, 200);
}

// The type is cut at the first colon and the actions at the last one, so a host:port inside the
// name survives; input with fewer than three parts yields no scope.
TEST(RegistryTokenScope, NameMayHoldColons) {
    auto scope = parse_scope("repository:host:5000/p/a:pull");
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->name, "host:5000/p/a");
    EXPECT_EQ(scope->actions, std::vector<std::string>{"pull"});
    EXPECT_FALSE(parse_scope("repository"));
    EXPECT_FALSE(parse_scope("repository:p"));
}

}  // namespace
}  // namespace quarn::test
