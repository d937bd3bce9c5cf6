// `deploy` of a static app end to end: the real binary packs the site, gets a
// registry token from the fake platform, pushes to the real registry and
// deploys the pushed reference, which is then read back from the registry.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/peer_world.hpp"
#include "site/oci.hpp"
#include "site/pack.hpp"
#include "support/process.hpp"
#include "support/quarn_env.hpp"

namespace quarn::test {
namespace {

using nlohmann::json;

struct Expected {
    PackedSite site;
    std::string manifest;
    std::string manifest_digest;
    std::string reference;
};

json app_in(const std::string& name, std::int64_t version, const std::string& phase, int ready) {
    return {{"metadata", {{"id", "app-" + name}}},
            {"spec", {{"name", name}}},
            {"status", {{"currentVersion", version}, {"phase", phase}, {"replicasReady", ready}}}};
}

std::string line(const json& value) { return value.dump() + "\n"; }

class StaticDeploy : public testing::Test {
protected:
    void SetUp() override {
        peers().tokens.reset_rules();
        m_env.use_platform(peers().platform);
        m_env.env()["QUARN_API_TOKEN"] = k_peer_api_token;
        m_env.env()["QUARN_TEST_POLL_INTERVAL_MS"] = "20";
        m_env.work_in(m_dir.path());
        write_file(m_dir / "dist" / "index.html", "<h1>shop</h1>\n");
        write_file(m_dir / "dist" / "assets" / "app.js", std::string(5000, 'x'));
    }
    void TearDown() override { peers().tokens.reset_rules(); }

    // app.toml of app "web" in `project`, and the platform's routes for it:
    // the deploy answers with `deployed` as the version being rolled out.
    void set_up_project(const std::string& project, const json& app_list, std::int64_t deployed) {
        m_project = project;
        write_file(m_dir / "app.toml", "app = \"web\"\nproject = \"" + project +
                                           "\"\nkind = \"static\"\n\n[static]\nspa = true\n"
                                           "not_found = \"404.html\"\n");
        FakePlatform& platform = peers().platform;
        const std::string base = "/v1/projects/" + project;
        platform.on("GET", base + "/registry",
                    Reply::json(200, {{"spec", {{"domain", peers().registry.host}}}}));
        platform.on("GET", base + "/apps", Reply::json(200, app_list));
        json answer = app_in("web", deployed, "Pending", 0);
        answer["metadata"]["id"] = "app-9";
        platform.on("POST", base + "/apps", Reply::json(200, answer));
        json running = app_in("web", deployed, "Running", 1);
        running["status"]["url"] = "https://web." + project + ".test";
        platform.on("GET", base + "/apps/app-9",
                    std::vector<Reply>{Reply::json(200, app_in("web", deployed, "Pending", 0)),
                                       Reply::json(200, running)});
    }

    ProcessResult quarn(std::vector<std::string> args) const { return m_env.run(std::move(args)); }

    // Packing is reproducible, so the test packs the same folder itself.
    Expected expected() const {
        auto site = pack_site((m_dir / "dist").string());
        EXPECT_TRUE(site) << site.error();
        Expected e{.site = *site, .manifest = {}, .manifest_digest = {}, .reference = {}};
        e.manifest = site_manifest_bytes({.config_digest = sha256_digest(k_empty_config).value(),
                                          .layer_digest = e.site.digest,
                                          .layer_size = e.site.size,
                                          .files = e.site.files});
        e.manifest_digest = sha256_digest(e.manifest).value();
        e.reference = peers().registry.host + "/" + m_project + "/web@" + e.manifest_digest;
        return e;
    }

    std::vector<RecordedRequest> posted() const {
        return peers().platform.requests_to("POST", "/v1/projects/" + m_project + "/apps");
    }

    // The manifest as the registry serves it under `ref` (":tag" or "@digest").
    ProcessResult inspect(const std::string& ref) const {
        const TempDir home;
        ProcessSpec spec;
        spec.program = "/usr/bin/skopeo";
        spec.args = {"--insecure-policy", "inspect", "--raw",
                     std::string("--creds=_token:") + k_peer_api_token,
                     "docker://" + peers().registry.host + "/" + m_project + "/web" + ref};
        spec.env = base_env();
        spec.env["HOME"] = home.path().string();
        return run_process(spec);
    }

    QuarnEnv m_env;
    TempDir m_dir;
    std::string m_project;
};

TEST_F(StaticDeploy, JsonStreamPushesTheNextVersionAndDeploysTheReference) {
    set_up_project("shop",
                   json::array({app_in("other", 11, "Running", 1), app_in("web", 4, "Running", 1)}),
                   5);
    // A static app deploys its pushed artifact whatever --image says.
    const ProcessResult r = quarn({"--json", "deploy", "--image", "ignored:1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const Expected e = expected();
    EXPECT_EQ(e.site.files, 2u);
    const json running_data = {{"app", "web"},
                               {"id", "app-9"},
                               {"phase", "Running"},
                               {"url", "https://web.shop.test"},
                               {"version", 5}};
    EXPECT_EQ(
        r.out,
        line({{"data",
               {{"phase", "packed"},
                {"files", 2},
                {"bytes", e.site.size},
                {"digest", e.site.digest}}},
              {"event", "deploy"}}) +
            line(
                {{"data",
                  {{"phase", "pushed"}, {"digest", e.manifest_digest}, {"reference", e.reference}}},
                 {"event", "deploy"}}) +
            line({{"data", {{"app", "web"}, {"phase", "deploying"}, {"version", 5}}},
                  {"event", "deploy"}}) +
            line({{"data", {{"message", ""}, {"phase", "Pending"}, {"replicasReady", 0}}},
                  {"event", "deploy"}}) +
            line({{"data", {{"message", ""}, {"phase", "Running"}, {"replicasReady", 1}}},
                  {"event", "deploy"}}) +
            line({{"command", "deploy"}, {"data", running_data}, {"ok", true}}));

    const auto posts = posted();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].header("authorization"), std::string("Bearer ") + k_peer_api_token);
    const json spec = json::parse(posts[0].body)["spec"];
    EXPECT_EQ(spec["image"], e.reference);
    EXPECT_EQ(spec["kind"], "static");
    EXPECT_EQ(spec["staticConfig"],
              json({{"immutable", nullptr}, {"notFound", "404.html"}, {"spa", true}}));

    for (const std::string& ref :
         {std::string(":v5"), std::string(":latest"), "@" + e.manifest_digest}) {
        SCOPED_TRACE(ref);
        const ProcessResult read_back = inspect(ref);
        ASSERT_EQ(read_back.exit_code, 0) << read_back.err;
        EXPECT_EQ(read_back.out, e.manifest);
    }
}

TEST_F(StaticDeploy, FirstDeployIsV1AndHumanLinesNameTheArtifact) {
    set_up_project("fresh", json::array({app_in("other", 3, "Running", 1)}), 1);
    const std::size_t mark = log_mark(peers().registry);
    const ProcessResult r = quarn({"deploy"});
    ASSERT_EQ(r.exit_code, 0) << r.err;

    const Expected e = expected();
    EXPECT_EQ(r.out, "→ packed dist — 2 files, " + std::to_string(e.site.size / 1024) +
                         " KiB compressed\n"
                         "→ pushed " +
                         peers().registry.host + "/fresh/web @ " + e.manifest_digest.substr(0, 19) +
                         "\n"
                         "→ deploying web v1 …\n"
                         "  Pending (0 ready)\n"
                         "  Running (1 ready)\n"
                         "✓ web is Running. URL: https://web.fresh.test\n");

    const std::vector<std::string> requests = requests_since(peers().registry, mark);
    ASSERT_GE(requests.size(), 3u);
    const std::vector<std::string> manifests(requests.end() - 3, requests.end());
    const std::vector<std::string> expected_puts = {
        "PUT /v2/fresh/web/manifests/v1 201",
        "PUT /v2/fresh/web/manifests/latest 201",
        "PUT /v2/fresh/web/manifests/" + e.manifest_digest + " 201",
    };
    EXPECT_EQ(manifests, expected_puts);
    const ProcessResult read_back = inspect(":v1");
    ASSERT_EQ(read_back.exit_code, 0) << read_back.err;
    EXPECT_EQ(read_back.out, e.manifest);
}

// The version tag never fails a deploy: an app list that can't be read, or an
// entry whose version isn't an integer, starts again at v1.
TEST_F(StaticDeploy, VersionTagFromTheAppList) {
    set_up_project("versions", json::array(), 1);
    json text_version = app_in("web", 0, "Running", 1);
    text_version["status"]["currentVersion"] = "4";
    json fraction = app_in("web", 0, "Running", 1);
    fraction["status"]["currentVersion"] = 4.5;
    struct Case {
        std::string name;
        Reply apps;
        std::string tag;
    };
    const Case cases[] = {
        {"list refused", Reply::json(500, {{"detail", "boom"}}), "v1"},
        {"not an array", Reply::json(200, {{"items", json::array()}}), "v1"},
        {"text version", Reply::json(200, json::array({text_version})), "v1"},
        {"fractional version", Reply::json(200, json::array({fraction})), "v1"},
        {"largest version", Reply::json(200, json::array({app_in("web", INT64_MAX, "x", 0)})),
         "v9223372036854775808"},
        {"negative version", Reply::json(200, json::array({app_in("web", -3, "x", 0)})), "v-2"},
        {"first match wins",
         Reply::json(200, json::array({app_in("web", 7, "Running", 1), app_in("web", 2, "x", 0)})),
         "v8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peers().platform.on("GET", "/v1/projects/versions/apps", c.apps);
        const std::size_t mark = log_mark(peers().registry);
        const ProcessResult r = quarn({"deploy", "--detach"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::vector<std::string> requests = requests_since(peers().registry, mark);
        ASSERT_GE(requests.size(), 3u);
        EXPECT_EQ(requests[requests.size() - 3],
                  "PUT /v2/versions/web/manifests/" + c.tag + " 201");
    }
}

TEST_F(StaticDeploy, RefusalsByTheRegistryEndBeforeTheDeploy) {
    struct Case {
        std::string project;
        void (RegistryTokenService::*rule)(std::string);
        int exit_code;
        std::string message_start;
    };
    const Case cases[] = {
        {"nopush", &RegistryTokenService::deny_project, 3,
         "registry token denied (403 Forbidden) — do you have registry.write on nopush? "},
        {"readonly", &RegistryTokenService::grant_pull_only, 1,
         "upload start for site layer: HTTP 401 Unauthorized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.project);
        set_up_project(c.project, json::array(), 1);
        (peers().tokens.*c.rule)(c.project);
        const ProcessResult r = quarn({"--json", "deploy"});
        EXPECT_EQ(r.exit_code, c.exit_code);
        const json failure = json::parse(r.err);
        EXPECT_EQ(failure["ok"], false);
        const std::string message = failure["error"]["message"];
        EXPECT_TRUE(message.starts_with(c.message_start)) << message;
        EXPECT_TRUE(posted().empty());
    }
}

}  // namespace
}  // namespace quarn::test
