// skopeo, a real container tool, reading a pushed artifact with credentials
// from our helper: credHelpers in the test home's .docker/config.json names
// "quarn", skopeo runs docker-credential-quarn get, and hands the answer as
// Basic to the fake platform's token endpoint, which accepts only a known
// API token.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "peers/peer_world.hpp"
#include "site/oci.hpp"
#include "site/pack.hpp"
#include "site/push.hpp"
#include "support/quarn_env.hpp"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;

// Expires in 2100 ({"exp":4102444800}), so it is used without a refresh.
constexpr const char* k_login_jwt = "eyJhbGciOiJub25lIn0.eyJleHAiOjQxMDI0NDQ4MDB9.login";
// Expired in 1970 ({"exp":1}): the helper must refresh it first.
constexpr const char* k_expired_jwt = "eyJhbGciOiJub25lIn0.eyJleHAiOjF9.old";
constexpr const char* k_refreshed_jwt = "eyJhbGciOiJub25lIn0.eyJleHAiOjQxMDI0NDQ4MDB9.new";
constexpr const char* k_service_key = "svc-key-42";

std::string basic_user_and_password(const RecordedRequest& request) {
    const std::string header = request.header("authorization").value_or("");
    if (!header.starts_with("Basic ")) return {};
    return base64_decode(std::string_view(header).substr(6));
}

class HelperThroughSkopeo : public testing::Test {
protected:
    static void SetUpTestSuite() {
        PeerWorld& world = peers();
        world.tokens.accept_api_token(k_login_jwt);
        world.tokens.accept_api_token(k_refreshed_jwt);
        world.tokens.accept_api_token(k_service_key);
        PackedSite site;
        site.blob.assign(2048, 0x5a);
        site.digest = sha256_digest(site.blob).value();
        site.size = site.blob.size();
        site.files = 1;
        auto session = registry_login({.api_base = world.platform.base_url(),
                                       .api_token = k_peer_api_token,
                                       .registry_host = world.registry.host,
                                       .project = "helper",
                                       .app = "site"});
        ASSERT_TRUE(session) << session.error();
        auto pushed = push_site_artifact(*session, site, {"v1", "latest"});
        ASSERT_TRUE(pushed) << pushed.error();
    }

    HelperThroughSkopeo() {
        fs::create_directories(home() / ".docker");
        fs::create_directories(bin());
        write_file(home() / ".docker" / "config.json",
                   R"({"credHelpers":{")" + peers().registry.host + R"(":"quarn"}})");
    }

    fs::path home() const { return m_dir / "home"; }
    fs::path bin() const { return m_dir / "bin"; }

    void link_helper() { fs::create_symlink(QUARN_BINARY, bin() / "docker-credential-quarn"); }

    void store_login(const std::string& session_token) {
        fs::create_directories(home() / ".config" / "quarn");
        write_file(home() / ".config" / "quarn" / "credentials.json",
                   stored_login_text({.api_base = peers().platform.base_url(),
                                      .account = "ada",
                                      .session_token = session_token,
                                      .refresh_token = "refresh-1"}));
    }

    std::map<std::string, std::string> env() const {
        auto e = base_env();
        e["HOME"] = home().string();
        e["PATH"] = bin().string() + ":" + e["PATH"];
        e["XDG_RUNTIME_DIR"] = (m_dir / "run").string();
        e["XDG_CONFIG_HOME"] = (m_dir / "xdg").string();
        return e;
    }

    ProcessResult inspect(std::map<std::string, std::string> extra = {}) {
        ProcessSpec spec;
        spec.program = "/usr/bin/skopeo";
        spec.args = {"--insecure-policy", "inspect", "--raw",
                     "docker://" + peers().registry.host + "/helper/site:latest"};
        spec.env = env();
        for (auto& [name, value] : extra) spec.env[name] = value;
        return run_process(spec);
    }

    // What the last token request authenticated with.
    std::string last_token_credentials() {
        const auto requests = peers().platform.requests_to("GET", "/v1/registry/token");
        return requests.empty() ? std::string() : basic_user_and_password(requests.back());
    }

    TempDir m_dir;
};

TEST_F(HelperThroughSkopeo, StoredLoginIsSentAsToken) {
    link_helper();
    store_login(k_login_jwt);
    const ProcessResult r = inspect();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(R"({"annotations":{"dev.quarn.site.files":"1")")) << r.out;
    EXPECT_EQ(last_token_credentials(), std::string("_token:") + k_login_jwt);
}

TEST_F(HelperThroughSkopeo, ServiceAccountKeyIsSentAsApikey) {
    link_helper();
    const ProcessResult r = inspect({{"QUARN_API_TOKEN", k_service_key}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(last_token_credentials(), std::string("_apikey:") + k_service_key);
}

TEST_F(HelperThroughSkopeo, ExpiredLoginIsRefreshedFirst) {
    link_helper();
    store_login(k_expired_jwt);
    peers().platform.on("POST", "/v1/auth/cli/refresh",
                        Reply::json(200, {{"token", k_refreshed_jwt}}));
    const ProcessResult r = inspect();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(last_token_credentials(), std::string("_token:") + k_refreshed_jwt);
    const std::string stored = read_file(home() / ".config" / "quarn" / "credentials.json");
    EXPECT_NE(stored.find(k_refreshed_jwt), std::string::npos) << stored;
}

TEST_F(HelperThroughSkopeo, LoggedOutShowsTheHelpersMessage) {
    link_helper();
    const ProcessResult r = inspect();
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("not logged in — run `quarn login` or set QUARN_API_TOKEN"),
              std::string::npos)
        << r.err;
}

TEST_F(HelperThroughSkopeo, ConfigureDockerSetsUpTheWholeChain) {
    // configure-docker links the helper beside the executable it runs as, so
    // it runs from a copy in the test's own folder.
    fs::copy_file(QUARN_BINARY, bin() / "quarn");
    write_file(home() / ".docker" / "config.json", R"({"auths":{"other.example":{}}})");
    ProcessSpec configure;
    configure.program = (bin() / "quarn").string();
    configure.args = {"configure-docker", "--registry", peers().registry.host};
    configure.env = env();
    const ProcessResult c = run_process(configure);
    ASSERT_EQ(c.exit_code, 0) << c.err;
    EXPECT_EQ(fs::read_symlink(bin() / "docker-credential-quarn"), fs::path("quarn"));

    const ProcessResult r = inspect({{"QUARN_API_TOKEN", k_service_key}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(last_token_credentials(), std::string("_apikey:") + k_service_key);
}

}  // namespace
}  // namespace quarn::test
