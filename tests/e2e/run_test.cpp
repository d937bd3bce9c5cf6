// run and runs end to end: the job's argument vector as the platform
// receives it, and the listing in both output forms.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/app_folder_test.hpp"

namespace quarn::test {
namespace {

using nlohmann::json;

// Path of the demo app's runs collection, built from `k_demo_app`.
const std::string k_runs = std::string(k_demo_app) + "/runs";

class RunTest : public AppCommandTest {};

TEST_F(RunTest, SendsTheArgumentVectorAfterTheSeparators) {
    struct Case {
        std::vector<std::string> args;
        json spec;
    };
    // The parser takes the first "--" itself; the flow drops the rest of the
    // leading ones and keeps any later "--" as an argument.
    const Case cases[] = {
        {{"run", "--", "--", "rake", "db:migrate"}, {{"command", {"rake", "db:migrate"}}}},
        {{"run", "--", "--", "--", "echo", "--", "x"}, {{"command", {"echo", "--", "x"}}}},
        {{"run", "migrate", "--to", "-1"}, {{"command", {"migrate", "--to", "-1"}}}},
        {{"run"}, {{"command", json::array()}}},
        {{"run", "--image", "img:2", "--", "ls", "-la"},
         {{"command", {"ls", "-la"}}, {"image", "img:2"}}},
    };
    // The same route answers every case, so each case is told apart by counting POSTs.
    m_fake.on("POST", k_runs, Reply::json(201, {{"name", "job-1"}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(json(c.args).dump());
        // Taking the count before each call lets the check below require exactly one new POST per
        // case.
        const auto before = m_fake.requests_to("POST", k_runs).size();
        auto result = quarn(c.args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        auto posted = m_fake.requests_to("POST", k_runs);
        ASSERT_EQ(posted.size(), before + 1);
        // The body is `{"spec":...}` in compact form. `image` appears only when `--image` is
        // given, and keys come out sorted, so "command" precedes "image".
        EXPECT_EQ(posted.back().body, json({{"spec", c.spec}}).dump());
        // Every run request carries the token as a Bearer authorisation header.
        EXPECT_EQ(posted.back().header("authorization"), "Bearer svc-key");
    }
}

TEST_F(RunTest, ReportsTheStartedRunInBothForms) {
    const json answer = {{"name", "job-1"}, {"status", "Pending"}, {"extra", {1, 2}}};
    m_fake.on("POST", k_runs, Reply::json(201, answer));
    // The human form prints only the answer's name and the app name.
    auto human = quarn({"run", "--", "rake"});
    EXPECT_EQ(human.exit_code, 0) << human.err;
    EXPECT_EQ(human.out, "✓ Started run job-1 for web.\n");

    auto machine = quarn({"--json", "run", "--", "rake"});
    EXPECT_EQ(machine.exit_code, 0) << machine.err;
    // The JSON form wraps the platform's answer unchanged, including fields such as `extra`, and
    // writes nothing to stderr.
    EXPECT_EQ(machine.out, envelope("run", answer));
    EXPECT_EQ(machine.err, "");

    // An answer without a text name still reports the run.
    m_fake.on("POST", k_runs, Reply::json(201, {{"name", 7}}));
    // A non-text name prints as empty, which leaves two spaces between "run" and "for".
    EXPECT_EQ(quarn({"run", "rake"}).out, "✓ Started run  for web.\n");
}

TEST_F(RunTest, FailuresKeepTheirKinds) {
    // A 409 becomes exit 5 with code "conflict", and the reply's `detail` becomes the message.
    m_fake.on("POST", k_runs, Reply::json(409, {{"detail", "a run is already active"}}));
    auto refused = quarn({"--json", "run", "rake"});
    EXPECT_EQ(refused.exit_code, 5);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(
        refused.err,
        R"({"command":"run","error":{"code":"conflict","message":"a run is already active"},"ok":false})"
        "\n");

    // An app missing from the project's list fails with exit 4 before any POST, so the POST count
    // is still one.
    auto unknown_app = quarn({"-a", "api", "run", "rake"});
    EXPECT_EQ(unknown_app.exit_code, 4);
    EXPECT_EQ(unknown_app.err, "error: app 'api' not found in project demo\n");
    EXPECT_EQ(m_fake.requests_to("POST", k_runs).size(), 1u);

    // Without app.toml and without `-a`, no app can be chosen, even though `--project` is given,
    // so the command exits 2.
    std::filesystem::remove(m_dir / "app.toml");
    auto no_app = quarn({"--project", "demo", "run", "rake"});
    EXPECT_EQ(no_app.exit_code, 2);
    EXPECT_EQ(no_app.err,
              "error: no app — pass -a/--app or run inside a directory with an app.toml\n");
}

TEST_F(RunTest, BrokenAppTomlIsIgnoredAndNamesAreEncoded) {
    // The unparsable app.toml does not stop the command, because project and app both come from
    // flags here.
    write_file(m_dir / "app.toml", "app = [broken\n");
    const std::string apps = "/v1/projects/a%2Fb%3Fc/apps";
    m_fake.on("GET", apps, Reply::json(200, app_list_with("w/x", "id 1")));
    // The app is found by name "w/x" and then addressed by its id "id 1", encoded as `id%201`.
    m_fake.on("POST", apps + "/id%201/runs", Reply::json(201, {{"name", "job-2"}}));
    auto result = quarn({"--project", "a/b?c", "-a", "w/x", "run", "--", "ls"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "✓ Started run job-2 for w/x.\n");
}

TEST_F(RunTest, RunsListsNameAndStatus) {
    const json runs = json::array({
        {{"name", "job-1"}, {"status", "Succeeded"}},
        {{"name", "migrate-2024-01-01-very-long-name"}, {"status", "Failed"}},
        {{"name", "jöb"}},
        {{"status", "Pending"}},
    });
    m_fake.on("GET", k_runs, Reply::json(200, runs));
    auto human = quarn({"runs"});
    EXPECT_EQ(human.exit_code, 0) << human.err;
    // Names are padded to one width counted in characters, so "jöb" lines up with "job-1" despite
    // its two-byte letter. A longer name is followed by a single space. A missing status prints
    // "?", and a missing name prints blank.
    EXPECT_EQ(human.out,
              "job-1                        Succeeded\n"
              "migrate-2024-01-01-very-long-name Failed\n"
              "jöb                          ?\n"
              "                             Pending\n");

    auto machine = quarn({"--json", "runs"});
    EXPECT_EQ(machine.exit_code, 0) << machine.err;
    EXPECT_EQ(machine.out, envelope("runs", runs));
}

TEST_F(RunTest, RunsPrintsNothingForAnEmptyOrOddAnswer) {
    // An empty array and an object answer both print nothing and exit 0.
    for (const json& answer : {json::array(), json({{"items", json::array()}})}) {
        SCOPED_TRACE(answer.dump());
        m_fake.on("GET", k_runs, Reply::json(200, answer));
        auto result = quarn({"runs"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, "");
    }
    // A 500 with an empty body exits 1, and the message is built from the HTTP status line.
    m_fake.on("GET", k_runs, Reply::json(500, {}));
    auto failed = quarn({"runs"});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err, "error: HTTP 500 Internal Server Error\n");
}

}  // namespace
}  // namespace quarn::test
