// The site push against a real OCI registry (Debian's docker-registry, TLS,
// token auth) with registry tokens minted by the fake platform.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "peers/peer_world.hpp"
#include "site/oci.hpp"
#include "site/pack.hpp"
#include "site/push.hpp"
#include "support/process.hpp"

namespace quarn::test {
namespace {

// Any bytes will do as a layer: the registry checks the digest, not the format.
PackedSite fake_site(std::string_view seed, std::uint64_t files) {
    std::mt19937 random(std::hash<std::string_view>{}(seed));
    PackedSite site;
    site.blob.resize(3000 + random() % 1000);
    for (auto& b : site.blob) b = static_cast<std::uint8_t>(random());
    site.digest = sha256_digest(site.blob).value();
    site.size = site.blob.size();
    site.files = files;
    return site;
}

RegistryLogin login_for(const RegistryPeer& peer, std::string project, std::string app) {
    return {.api_base = peers().platform.base_url() + "/",
            .api_token = k_peer_api_token,
            .registry_host = peer.host,
            .project = std::move(project),
            .app = std::move(app)};
}

Result<PushedArtifact, std::string> push(const RegistryLogin& login, const PackedSite& site,
                                         const SiteTags& tags) {
    auto session = registry_login(login);
    if (!session) return Err{session.error()};
    return push_site_artifact(*session, site, tags);
}

std::string manifest_for(const PackedSite& site) {
    return site_manifest_bytes({.config_digest = sha256_digest(k_empty_config).value(),
                                .layer_digest = site.digest,
                                .layer_size = site.size,
                                .files = site.files});
}

ProcessResult skopeo(std::vector<std::string> args) {
    const TempDir home;
    ProcessSpec spec;
    spec.program = "/usr/bin/skopeo";
    args.insert(args.begin(), "--insecure-policy");
    spec.args = std::move(args);
    spec.env = base_env();
    spec.env["HOME"] = home.path().string();
    return run_process(spec);
}

// skopeo sends these as Basic to the token realm, as a container tool would.
std::string creds_flag(std::string_view flag = "--creds") {
    return std::string(flag) + "=_token:" + k_peer_api_token;
}

class PushTest : public testing::Test {
protected:
    void SetUp() override { peers().tokens.reset_rules(); }
    void TearDown() override { peers().tokens.reset_rules(); }
};

TEST_F(PushTest, FirstPushUploadsBothBlobsThenTheManifestThreeTimes) {
    const PackedSite site = fake_site("first", 3);
    const RegistryPeer& reg = peers().registry;
    const auto tokens_before = peers().platform.requests_to("GET", "/v1/registry/token").size();
    const std::size_t mark = log_mark(reg);

    auto pushed = push(login_for(reg, "first", "site"), site, {"v1", "latest"});
    ASSERT_TRUE(pushed) << pushed.error();

    const std::string manifest_digest = sha256_digest(manifest_for(site)).value();
    EXPECT_EQ(pushed->digest, manifest_digest);
    EXPECT_EQ(pushed->reference, reg.host + "/first/site@" + manifest_digest);

    const auto token_requests = peers().platform.requests_to("GET", "/v1/registry/token");
    ASSERT_EQ(token_requests.size(), tokens_before + 1);
    const RecordedRequest& token = token_requests.back();
    EXPECT_EQ(
        token.target,
        "/v1/registry/token?service=quarn-registry&scope=repository%3Afirst%2Fsite%3Apush%2Cpull");
    // "_token:test-api-token"
    EXPECT_EQ(token.header("authorization"), "Basic X3Rva2VuOnRlc3QtYXBpLXRva2Vu");

    const std::vector<std::string> requests = requests_since(reg, mark);
    const std::string config = sha256_digest(k_empty_config).value();
    ASSERT_EQ(requests.size(), 9u) << testing::PrintToString(requests);
    EXPECT_EQ(requests[0], "HEAD /v2/first/site/blobs/" + site.digest + " 404");
    EXPECT_EQ(requests[1], "POST /v2/first/site/blobs/uploads/ 202");
    EXPECT_TRUE(requests[2].starts_with("PUT /v2/first/site/blobs/uploads/")) << requests[2];
    EXPECT_TRUE(requests[2].ends_with("&digest=sha256%3A" + site.digest.substr(7) + " 201"))
        << requests[2];
    EXPECT_EQ(requests[3], "HEAD /v2/first/site/blobs/" + config + " 404");
    EXPECT_EQ(requests[4], "POST /v2/first/site/blobs/uploads/ 202");
    EXPECT_TRUE(requests[5].ends_with("&digest=sha256%3A" + config.substr(7) + " 201"))
        << requests[5];
    EXPECT_EQ(requests[6], "PUT /v2/first/site/manifests/v1 201");
    EXPECT_EQ(requests[7], "PUT /v2/first/site/manifests/latest 201");
    EXPECT_EQ(requests[8], "PUT /v2/first/site/manifests/" + manifest_digest + " 201");
}

TEST_F(PushTest, SecondPushOfTheSameSiteOnlyPutsTheManifest) {
    const PackedSite site = fake_site("second", 1);
    const RegistryPeer& reg = peers().registry;
    ASSERT_TRUE(push(login_for(reg, "second", "site"), site, {"v1", "latest"}));

    const std::size_t mark = log_mark(reg);
    auto again = push(login_for(reg, "second", "site"), site, {"v2", "latest"});
    ASSERT_TRUE(again) << again.error();

    const std::string digest = sha256_digest(manifest_for(site)).value();
    const std::vector<std::string> expected = {
        "HEAD /v2/second/site/blobs/" + site.digest + " 200",
        "HEAD /v2/second/site/blobs/" + sha256_digest(k_empty_config).value() + " 200",
        "PUT /v2/second/site/manifests/v2 201",
        "PUT /v2/second/site/manifests/latest 201",
        "PUT /v2/second/site/manifests/" + digest + " 201",
    };
    EXPECT_EQ(requests_since(reg, mark), expected);
}

TEST_F(PushTest, RelativeUploadLocationsLandUnderTheRegistryHost) {
    const PackedSite site = fake_site("relative", 2);
    const RegistryPeer& reg = peers().relative_registry;
    const std::size_t mark = log_mark(reg);

    auto pushed = push(login_for(reg, "relative", "site"), site, {"v7", "latest"});
    ASSERT_TRUE(pushed) << pushed.error();
    EXPECT_EQ(pushed->reference,
              reg.host + "/relative/site@" + sha256_digest(manifest_for(site)).value());

    const std::vector<std::string> requests = requests_since(reg, mark);
    ASSERT_EQ(requests.size(), 9u) << testing::PrintToString(requests);
    // The relative Location carries "?_state=...", so the digest follows "&".
    EXPECT_TRUE(requests[2].starts_with("PUT /v2/relative/site/blobs/uploads/")) << requests[2];
    EXPECT_NE(requests[2].find("?_state="), std::string::npos) << requests[2];
    EXPECT_TRUE(requests[2].ends_with("&digest=sha256%3A" + site.digest.substr(7) + " 201"))
        << requests[2];
}

TEST_F(PushTest, HostWrittenAsUrlGivesTheSameReference) {
    const PackedSite site = fake_site("url-host", 1);
    RegistryLogin login = login_for(peers().registry, "urlhost", "site");
    login.registry_host = "https://https://" + login.registry_host + "//";
    auto pushed = push(login, site, {"v1", "latest"});
    ASSERT_TRUE(pushed) << pushed.error();
    EXPECT_EQ(pushed->reference, peers().registry.host + "/urlhost/site@" + pushed->digest);
}

TEST_F(PushTest, ReadBackManifestIsTheBytesSentAndTheLayerCopiesOut) {
    const PackedSite site = fake_site("readback", 3);
    const RegistryPeer& reg = peers().registry;
    auto pushed = push(login_for(reg, "readback", "site"), site, {"v1", "latest"});
    ASSERT_TRUE(pushed) << pushed.error();

    const std::string manifest = manifest_for(site);
    for (const std::string& ref :
         {std::string(":v1"), std::string(":latest"), "@" + pushed->digest}) {
        SCOPED_TRACE(ref);
        const ProcessResult inspect = skopeo(
            {"inspect", "--raw", creds_flag(), "docker://" + reg.host + "/readback/site" + ref});
        ASSERT_EQ(inspect.exit_code, 0) << inspect.err;
        EXPECT_EQ(inspect.out, manifest);
    }

    TempDir layout;
    const ProcessResult copy =
        skopeo({"copy", creds_flag("--src-creds"), "docker://" + pushed->reference,
                "oci:" + (layout / "site").string() + ":v1"});
    ASSERT_EQ(copy.exit_code, 0) << copy.err;
    const auto blob_path = layout / "site" / "blobs" / "sha256" / site.digest.substr(7);
    const std::string blob = read_file(blob_path);
    EXPECT_EQ(blob, std::string(site.blob.begin(), site.blob.end()));
    EXPECT_EQ(read_file(layout / "site" / "blobs" / "sha256" / pushed->digest.substr(7)), manifest);
}

TEST_F(PushTest, RefusedTokenNamesTheStatusTheProjectAndTheBody) {
    peers().tokens.deny_project("denied");
    auto session = registry_login(login_for(peers().registry, "denied", "site"));
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(),
              "registry token denied (403 Forbidden) — do you have registry.write on denied? "
              R"({"detail":"no registry.write on denied"})");

    RegistryLogin wrong = login_for(peers().registry, "proj", "site");
    wrong.api_token = "not-a-key";
    auto refused = registry_login(wrong);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(
        refused.error().starts_with("registry token denied (401 Unauthorized) — do you "
                                    "have registry.write on proj? "))
        << refused.error();
}

TEST_F(PushTest, RefusedManifestStopsThePushAtTheFirstTag) {
    const PackedSite site = fake_site("refused-manifest", 1);
    const RegistryPeer& reg = peers().registry;
    ASSERT_TRUE(push(login_for(reg, "pullonly", "site"), site, {"v1", "latest"}));

    // Both blobs are there, so only the manifest needs the push right.
    peers().tokens.grant_pull_only("pullonly");
    const std::size_t mark = log_mark(reg);
    auto pushed = push(login_for(reg, "pullonly", "site"), site, {"v2", "latest"});
    ASSERT_FALSE(pushed);
    EXPECT_TRUE(pushed.error().starts_with("manifest PUT v2: HTTP 401 Unauthorized {"))
        << pushed.error();
    EXPECT_NE(pushed.error().find("UNAUTHORIZED"), std::string::npos) << pushed.error();

    const std::vector<std::string> requests = requests_since(reg, mark);
    ASSERT_EQ(requests.size(), 3u) << testing::PrintToString(requests);
    EXPECT_EQ(requests[2], "PUT /v2/pullonly/site/manifests/v2 401");
}

TEST_F(PushTest, RefusedBlobNamesTheBlob) {
    PackedSite site = fake_site("bad-digest", 1);
    site.digest = sha256_digest(std::string_view("something else")).value();
    auto pushed = push(login_for(peers().registry, "baddigest", "site"), site, {"v1", "latest"});
    ASSERT_FALSE(pushed);
    EXPECT_EQ(pushed.error(), "blob upload for site layer: HTTP 400 Bad Request");
}

TEST_F(PushTest, UnreachableRegistryFailsAtTheBlobCheck) {
    RegistryLogin login = login_for(peers().registry, "gone", "site");
    login.registry_host = "127.0.0.1:1";
    auto pushed = push(login, fake_site("gone", 1), {"v1", "latest"});
    ASSERT_FALSE(pushed);
    EXPECT_TRUE(pushed.error().starts_with("blob HEAD: ")) << pushed.error();
}

}  // namespace
}  // namespace quarn::test
