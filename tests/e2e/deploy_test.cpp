// The deploy road end to end: the real binary against the fake platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/app_folder_test.hpp"

namespace quarn::test {
namespace {

using nlohmann::json;

// Drives deploy, launch, status, open and releases through the built binary against the fake
// platform, checking exact output, exit codes and the requests the platform saw. DeployTest builds
// on AppFolderTest, whose m_env, m_fake, m_dir and quarn() it uses: SetUp writes an app.toml for
// app web in project demo, shortens the poll interval and answers the create POST with a Pending
// app. Each test then scripts the GETs of app-7 that the wait loop reads. AppViewsTest also
// answers the app list for the read-only views. k_apps and k_app are the create and read paths for
// project demo and the id app-7 found in the answers.
constexpr const char* k_apps = "/v1/projects/demo/apps";
constexpr const char* k_app = "/v1/projects/demo/apps/app-7";

// Builds an app in the shape the platform answers: id app-7, name web, one replica, version 3.
// message and url are added only when given, so tests can tell an absent field from an empty one;
// status, for example, drops its url and message lines when the app has no status at all.
json app_with(const std::string& phase, int ready, std::optional<std::string> message = {},
              std::optional<std::string> url = {}) {
    json status = {{"phase", phase}, {"replicasReady", ready}, {"currentVersion", 3}};
    if (message) status["message"] = *message;
    if (url) status["url"] = *url;
    return {{"metadata", {{"id", "app-7"}}},
            {"spec", {{"name", "web"}, {"replicas", 1}}},
            {"status", status}};
}

class DeployTest : public AppFolderTest {
protected:
    void SetUp() override {
        // The binary waits this many milliseconds between reads, which keeps the wait loops below
        // short.
        m_env.env()["QUARN_TEST_POLL_INTERVAL_MS"] = "20";
        write_file(
            m_dir / "app.toml",
            "app = \"web\"\nproject = \"demo\"\n\n[deploy]\nimage = \"ghcr.io/acme/web:1\"\n");
        // Every deploy first gets this answer, version 3 included, which is why the output reads
        // "deploying web v3".
        m_fake.on("POST", k_apps, Reply::json(200, app_with("Pending", 0)));
    }
};

// Running at the first read ends the wait after exactly one GET.
TEST_F(DeployTest, AlreadyRunningAtFirstRead) {
    m_fake.on("GET", k_app, Reply::json(200, app_with("Running", 1, {}, "https://web.test")));
    auto result = quarn({"deploy"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "→ deploying web v3 …\n"
              "  Running (1 ready)\n"
              "✓ web is Running. URL: https://web.test\n");
    EXPECT_EQ(m_fake.requests_to("GET", k_app).size(), 1u);

    auto posted = m_fake.requests_to("POST", k_apps);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].header("authorization"), "Bearer svc-key");
    // The spec comes from app.toml: kind web and one replica, with zero CPU and memory and an
    // empty env when the file sets none. Keys are in sorted order.
    EXPECT_EQ(posted[0].body,
              R"({"spec":{"cpuMillis":0,"env":{},"image":"ghcr.io/acme/web:1","kind":"web",)"
              R"("memoryMb":0,"name":"web","replicas":1}})");
}

TEST_F(DeployTest, JsonStreamReportsEachChangeOnce) {
    // The replies are served in order. The second read equals the first and prints nothing; the
    // message change from empty to "pulling" counts as a change.
    m_fake.on("GET", k_app,
              std::vector<Reply>{Reply::json(200, app_with("Pending", 0)),
                                 Reply::json(200, app_with("Pending", 0)),
                                 Reply::json(200, app_with("Pending", 0, "pulling")),
                                 Reply::json(200, app_with("Running", 1))});
    // "-a ignored" does not rename the app: the name still comes from app.toml.
    auto result = quarn({"--json", "deploy", "-a", "ignored"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // One "deploying" event, one event per changed read (three), then the success envelope. A
    // missing message prints as "" and a missing url as null.
    EXPECT_EQ(
        result.out,
        R"({"data":{"app":"web","phase":"deploying","version":3},"event":"deploy"})"
        "\n"
        R"({"data":{"message":"","phase":"Pending","replicasReady":0},"event":"deploy"})"
        "\n"
        R"({"data":{"message":"pulling","phase":"Pending","replicasReady":0},"event":"deploy"})"
        "\n"
        R"({"data":{"message":"","phase":"Running","replicasReady":1},"event":"deploy"})"
        "\n"
        R"({"command":"deploy","data":{"app":"web","id":"app-7","phase":"Running","url":null,"version":3},"ok":true})"
        "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(m_fake.requests_to("GET", k_app).size(), 4u);
}

TEST_F(DeployTest, EndingsAndTheirExitCodes) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        json app;
        int exit_code;
        std::string err;
    };
    // Failed exits 6 with the status message, or "deploy failed" without one. A timeout exits 7
    // naming the last phase. Phase matching is case-sensitive, so "running" never ends the wait,
    // and "0" and "0s" both parse as a zero timeout.
    const Case cases[] = {
        {"failed with message",
         {"deploy"},
         app_with("Failed", 0, "image pull backoff"),
         6,
         "error: image pull backoff\n"},
        {"failed without message", {"deploy"}, app_with("Failed", 0), 6, "error: deploy failed\n"},
        {"timeout",
         {"deploy", "--timeout", "0"},
         app_with("Pending", 0),
         7,
         "error: app did not converge (last phase: Pending)\n"},
        {"lower-case running is not success",
         {"deploy", "--timeout", "0s"},
         app_with("running", 1),
         7,
         "error: app did not converge (last phase: running)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_fake.on("GET", k_app, Reply::json(200, c.app));
        auto result = quarn(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST_F(DeployTest, TimeoutZeroReadsOnceMoreAfterOnePause) {
    m_fake.on("GET", k_app, Reply::json(200, app_with("Pending", 0)));
    // A negative time-out ends the way a zero one does: exit 7, with the error envelope on
    // standard error.
    auto result = quarn({"--json", "deploy", "--timeout=-5"});
    EXPECT_EQ(result.exit_code, 7);
    EXPECT_EQ(
        result.err,
        R"j({"command":"deploy","error":{"code":"timeout","message":"app did not converge (last phase: Pending)"},"ok":false})j"
        "\n");
    // The deadline lies one second ahead: with a short pause the app is read
    // repeatedly until it passes, each unchanged read printing nothing.
    EXPECT_GE(m_fake.requests_to("GET", k_app).size(), 2u);
    // Two lines: the "deploying" event and the single Pending event; the repeated identical reads
    // add none.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2);
}

// A time-out at or near the 64-bit limits means "wait as long as it takes":
// the deadline saturates instead of wrapping into the past.
TEST_F(DeployTest, TimeoutsAtTheSixtyFourBitLimitsKeepWaiting) {
    for (const char* timeout :
         {"10000000000", "9223372036854775807", "9223372036854775807s", "2562047788015215h"}) {
        SCOPED_TRACE(timeout);
        // Registering the replies again in each round restarts the sequence: Pending, Pending with
        // a message, Running.
        m_fake.on("GET", k_app,
                  std::vector<Reply>{Reply::json(200, app_with("Pending", 0)),
                                     Reply::json(200, app_with("Pending", 0, "pulling")),
                                     Reply::json(200, app_with("Running", 1))});
        // The fake's request log grows across rounds, so only the difference counts this run's
        // reads; three reads mean the deadline did not cut the wait short.
        const auto before = m_fake.requests_to("GET", k_app).size();
        auto result = quarn({"deploy", "--timeout", timeout});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(m_fake.requests_to("GET", k_app).size() - before, 3u);
    }
}

TEST_F(DeployTest, DetachReturnsBeforeWaiting) {
    // An answer without a version deploys "v0".
    m_fake.on("POST", k_apps, Reply::json(200, {{"metadata", {{"id", "app-7"}}}}));
    // With --detach, even an unparseable time-out like "ten minutes" does not fail the command: no
    // wait happens, and no GET is sent.
    auto result = quarn({"--json", "deploy", "--detach", "--timeout", "ten minutes"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(
        result.out,
        R"({"data":{"app":"web","phase":"deploying","version":0},"event":"deploy"})"
        "\n"
        R"({"command":"deploy","data":{"app":"web","detached":true,"id":"app-7","version":0},"ok":true})"
        "\n");
    EXPECT_TRUE(m_fake.requests_to("GET", k_app).empty());
}

TEST_F(DeployTest, BrokenAnswersAndMissingInputs) {
    // A 200 answer without metadata.id fails with exit 1.
    m_fake.on("POST", k_apps, Reply::json(200, {{"status", {{"currentVersion", 1}}}}));
    auto missing_id = quarn({"deploy"});
    EXPECT_EQ(missing_id.exit_code, 1);
    EXPECT_EQ(missing_id.err, "error: deploy response missing id\n");

    // A 409 answer exits 5, and its detail becomes the error message.
    m_fake.on("POST", k_apps, Reply::json(409, {{"detail", "app is being deleted"}}));
    auto refused = quarn({"deploy"});
    EXPECT_EQ(refused.exit_code, 5);
    EXPECT_EQ(refused.err, "error: app is being deleted\n");

    // Without app.toml, deploy exits 4 and points to `quarn init`.
    std::filesystem::remove(m_dir / "app.toml");
    auto no_file = quarn({"deploy"});
    EXPECT_EQ(no_file.exit_code, 4);
    EXPECT_EQ(no_file.err, "error: no app.toml in the current directory (run `quarn init`)\n");
}

TEST_F(DeployTest, LaunchPrintsTheInitEnvelopeThenDeploys) {
    std::filesystem::remove(m_dir / "app.toml");
    m_fake.on("POST", "/v1/projects/p2/apps", Reply::json(200, app_with("Pending", 0)));
    m_fake.on("GET", "/v1/projects/p2/apps/app-7", Reply::json(200, app_with("Running", 2)));
    // launch first writes app.toml (its own envelope), then deploys into project p2 with events
    // and a final envelope tagged "launch".
    auto result =
        quarn({"--json", "--project", "p2", "launch", "--name", "web", "--image", "img:1"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(
        result.out,
        R"({"command":"launch","data":{"app":"web","file":"app.toml","kind":"web"},"ok":true})"
        "\n"
        R"({"data":{"app":"web","phase":"deploying","version":3},"event":"launch"})"
        "\n"
        R"({"data":{"message":"","phase":"Running","replicasReady":2},"event":"launch"})"
        "\n"
        R"({"command":"launch","data":{"app":"web","id":"app-7","phase":"Running","url":null,"version":3},"ok":true})"
        "\n");
    EXPECT_TRUE(std::filesystem::exists(m_dir / "app.toml"));

    // A second launch meets the written file: conflict, and nothing is deployed.
    auto again = quarn({"launch", "--name", "web"});
    EXPECT_EQ(again.exit_code, 5);
    // Still one POST: the second launch stopped at the existing file before deploying.
    EXPECT_EQ(m_fake.requests_to("POST", "/v1/projects/p2/apps").size(), 1u);
}

class AppViewsTest : public DeployTest {
protected:
    void SetUp() override {
        DeployTest::SetUp();
        // The project's app list, holding one Running app, for the views below.
        m_fake.on("GET", k_apps, Reply::json(200, json::array({app_with("Running", 1)})));
    }
};

TEST_F(AppViewsTest, StatusInBothForms) {
    json app = app_with("Running", 1, "", "https://web.test");
    m_fake.on("GET", k_app, Reply::json(200, app));
    auto human = quarn({"status"});
    EXPECT_EQ(human.exit_code, 0) << human.err;
    // replicas shows ready over spec replicas, 1/1 here. An empty message still prints its line
    // with nothing after it.
    EXPECT_EQ(human.out,
              "app:      web\n"
              "phase:    Running\n"
              "version:  v3\n"
              "replicas: 1/1\n"
              "url:      https://web.test\n"
              "message:  \n");
    auto machine = quarn({"--json", "status"});
    // The JSON form wraps the platform's app object unchanged.
    EXPECT_EQ(machine.out,
              json({{"command", "status"}, {"data", app}, {"ok", true}}).dump() + "\n");

    m_fake.on("GET", k_app, Reply::json(200, {{"metadata", {{"id", "app-7"}}}}));
    // An app with no status prints "?" for the phase, v0 and 0/0, and drops the url and message
    // lines.
    EXPECT_EQ(quarn({"status"}).out, "app:      web\nphase:    ?\nversion:  v0\nreplicas: 0/0\n");
}

TEST_F(AppViewsTest, OpenPrintsAndOpensTheUrl) {
    const auto log = m_env.home() / "opened";
    m_env.put_on_path("xdg-open", "#!/bin/sh\necho \"$1\" >> '" + log.string() + "'\n");

    m_fake.on("GET", k_app, Reply::json(200, app_with("Running", 1, {}, "https://web.test")));
    auto machine = quarn({"--json", "open"});
    EXPECT_EQ(machine.out, R"({"command":"open","data":{"url":"https://web.test"},"ok":true})"
                           "\n");
    auto human = quarn({"open"});
    EXPECT_EQ(human.exit_code, 0) << human.err;
    EXPECT_EQ(human.out, "https://web.test\n");
    // The opener runs detached; give it a moment to write.
    for (int i = 0; i < 100 && read_file(log).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(read_file(log), "https://web.test\n");  // once: never under --json

    json no_url = app_with("Running", 1);
    no_url["status"]["url"] = nullptr;
    m_fake.on("GET", k_app, Reply::json(200, no_url));
    // A null url exits 4 and opens nothing.
    auto missing = quarn({"open"});
    EXPECT_EQ(missing.exit_code, 4);
    EXPECT_EQ(missing.err, "error: the app has no URL yet\n");
}

TEST_F(AppViewsTest, ReleasesInBothForms) {
    json releases = json::array({
        {{"version", 12}, {"outcome", "succeeded"}, {"image", "ghcr.io/acme/web:12"}},
        {{"version", 1234}, {"outcome", "rolled-back-early"}, {"image", "i"}, {"createdBy", "ada"}},
        {{"extra", true}},
    });
    m_fake.on("GET", std::string(k_app) + "/deployments", Reply::json(200, releases));
    auto human = quarn({"releases"});
    EXPECT_EQ(human.exit_code, 0) << human.err;
    // Each row shows "v" plus the version, then outcome, image and creator. A long value such as
    // v1234 pushes the next column over instead of being cut, and a row without fields shows v0
    // and "?".
    EXPECT_EQ(human.out,
              "v12  succeeded  ghcr.io/acme/web:12  \n"
              "v1234 rolled-back-early i  ada\n"
              "v0   ?            \n");
    auto machine = quarn({"--json", "releases"});
    EXPECT_EQ(machine.out,
              json({{"command", "releases"}, {"data", releases}, {"ok", true}}).dump() + "\n");

    // An object where a list is expected prints nothing and still exits 0.
    m_fake.on("GET", std::string(k_app) + "/deployments", Reply::json(200, {{"rows", 1}}));
    auto object = quarn({"releases"});
    EXPECT_EQ(object.exit_code, 0);
    EXPECT_EQ(object.out, "");
}

}  // namespace
}  // namespace quarn::test
