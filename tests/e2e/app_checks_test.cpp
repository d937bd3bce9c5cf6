// validate and diff end to end: the real binary, a real app.toml, and for
// diff the fake platform's copy of the app.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_platform/fake_platform.hpp"
#include "support/app_folder_test.hpp"
#include "support/process.hpp"
#include "support/quarn_env.hpp"

namespace quarn::test {
namespace {

using nlohmann::json;

// Fixture for the validate and diff commands: each test writes app.toml into the test folder and
// runs the binary against the fake platform, whose routes are registered per test.
class AppChecksTest : public AppFolderTest {
protected:
    void SetUp() override {
        // Project demo lists one app, named web with id app-7; diff looks up the file's app name
        // in this list, so a name missing from it, like api in DiffFailures, is reported as not
        // found.
        m_fake.on("GET", k_demo_apps, Reply::json(200, app_list_with("web", "app-7")));
    }
    void write_app_toml(const std::string& text) { write_file(m_dir / "app.toml", text); }
    // Wraps the given spec in the server's app envelope; calling it again inside a loop
    // re-registers the same route so each case sees its own spec.
    void serve_app(const json& spec) {
        m_fake.on("GET", k_demo_app,
                  Reply::json(200, {{"metadata", {{"id", "app-7"}}}, {"spec", spec}}));
    }
};

TEST_F(AppChecksTest, ValidateFindings) {
    struct Case {
        std::string name;
        std::string file;
        std::vector<std::string> findings;
    };
    const std::string image = "[deploy]\nimage = \"img:1\"\n";
    // An empty findings list means the file is valid; otherwise the findings are listed in the
    // exact order the binary must print them.
    const Case cases[] = {
        {"complete web app", "app = \"web\"\n" + image + "[http]\nport = 8080\n", {}},
        {"web without image or port",
         "app = \"web\"\nkind = \"web\"\n",
         {"[deploy].image is required (or pass --image at deploy)",
          "[http].port is required for a web app"}},
        {"no kind counts as web",
         "app = \"web\"\n" + image,
         {"[http].port is required for a web app"}},
        {"blank app and blank image",
         "app = \"  \"\nkind = \"worker\"\n[deploy]\nimage = \" \"\n",
         {"`app` is required", "[deploy].image is required (or pass --image at deploy)"}},
        {"static needs an image too",
         "app = \"site\"\nkind = \"static\"\n",
         {"[deploy].image is required (or pass --image at deploy)"}},
        {"cron with a blank schedule",
         "app = \"job\"\nkind = \"cron\"\n" + image + "[cron]\nschedule = \"\"\n",
         {"[cron].schedule is required for a cron app"}},
        {"cron with a schedule needs no port",
         "app = \"job\"\nkind = \"cron\"\n" + image + "[cron]\nschedule = \"* * * * *\"\n",
         {}},
        {"kind is compared exactly", "app = \"w\"\nkind = \"Web\"\n" + image, {}},
    };
    // Every case runs validate twice, once in human form and once with --json, because the two
    // modes report findings on different streams.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_app_toml(c.file);
        auto human = m_env.run({"--project", "demo", "validate"});
        auto machine = m_env.run({"--project", "demo", "--json", "validate"});
        // A valid file exits 0 in both modes, and the JSON envelope keeps its keys in sorted
        // order.
        if (c.findings.empty()) {
            EXPECT_EQ(human.exit_code, 0) << human.err;
            EXPECT_EQ(human.out, "✓ app.toml is valid.\n");
            EXPECT_EQ(machine.out, R"({"command":"validate","data":{"valid":true},"ok":true})"
                                   "\n");
            continue;
        }
        std::string lines;
        std::string joined;
        // Builds the expected outputs: for findings a and b, stdout is "✗ a\n✗ b\n" and the joined
        // message is "a; b".
        for (const auto& finding : c.findings) {
            lines += "✗ " + finding + "\n";
            joined += (joined.empty() ? "" : "; ") + finding;
        }
        // Findings are a usage failure, so the exit code is 2 and the JSON error code is usage.
        EXPECT_EQ(human.exit_code, 2);
        EXPECT_EQ(human.out, lines);
        EXPECT_EQ(human.err, "error: " + joined + "\n");
        EXPECT_EQ(machine.exit_code, 2);
        // In JSON mode nothing goes to stdout; the whole error envelope goes to stderr instead.
        EXPECT_EQ(machine.out, "");
        EXPECT_EQ(machine.err, json({{"command", "validate"},
                                     {"error", {{"code", "usage"}, {"message", joined}}},
                                     {"ok", false}})
                                       .dump() +
                                   "\n");
    }
    // validate works offline: across all cases the fake platform receives no request.
    EXPECT_TRUE(m_fake.requests().empty());
}

TEST_F(AppChecksTest, ValidateNeedsTheFileAndAProject) {
    // A missing app.toml exits 4, even though a project is given.
    auto no_file = m_env.run({"--project", "demo", "validate"});
    EXPECT_EQ(no_file.exit_code, 4);
    EXPECT_EQ(no_file.err, "error: no app.toml in the current directory (run `quarn init`)\n");

    // A project error wins over the findings, which are then not printed.
    write_app_toml("app = \"web\"\n");
    // Without --project the command fails with exit 2 and prints no ✗ lines, even though the file
    // lacks [deploy].image and [http].port.
    auto no_project = m_env.run({"validate"});
    EXPECT_EQ(no_project.exit_code, 2);
    EXPECT_EQ(no_project.out, "");
    EXPECT_NE(no_project.err.find("no project"), std::string::npos) << no_project.err;

    // A value-less key is not valid TOML and is also rejected with exit 2.
    write_app_toml("app = \n");
    EXPECT_EQ(m_env.run({"--project", "demo", "validate"}).exit_code, 2);
}

// Each case compares app.toml with a served spec and checks the human rows and the JSON diff
// array.
TEST_F(AppChecksTest, DiffRows) {
    struct Case {
        std::string name;
        std::string file;
        json server_spec;
        std::string human;
        json rows;
    };
    // diff takes the project from the file, so these runs pass no --project flag.
    const std::string head = "app = \"web\"\nproject = \"demo\"\n";
    // The cases cover an in-sync file with no [scale] table (replicas default to 1), a file with
    // no image (image is then not compared) and a server spec with no image and a non-numeric
    // replicas value (shown as "" and 0).
    const Case cases[] = {
        {"in sync with default replicas",
         head + "[deploy]\nimage = \"img:1\"\n",
         {{"name", "web"}, {"image", "img:1"}, {"replicas", 1}},
         "✓ app.toml matches the server's desired state.\n",
         json::array()},
        {"both differ",
         head + "[deploy]\nimage = \"img:2\"\n[scale]\nreplicas = 2\n",
         {{"name", "web"}, {"image", "img:1"}, {"replicas", 3}},
         "~ image: local=\"img:2\" server=\"img:1\"\n~ replicas: local=2 server=3\n",
         json::array({{{"field", "image"}, {"local", "img:2"}, {"server", "img:1"}},
                      {{"field", "replicas"}, {"local", 2}, {"server", 3}}})},
        {"no local image is never compared",
         head,
         {{"name", "web"}, {"image", "img:1"}, {"replicas", 3}},
         "~ replicas: local=1 server=3\n",
         json::array({{{"field", "replicas"}, {"local", 1}, {"server", 3}}})},
        {"server without image or replicas",
         head + "[deploy]\nimage = \"img:1\"\n",
         {{"name", "web"}, {"replicas", "three"}},
         "~ image: local=\"img:1\" server=\"\"\n~ replicas: local=1 server=0\n",
         json::array({{{"field", "image"}, {"local", "img:1"}, {"server", ""}},
                      {{"field", "replicas"}, {"local", 1}, {"server", 0}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_app_toml(c.file);
        serve_app(c.server_spec);
        auto human = m_env.run({"diff"});
        // A difference is not a failure: diff exits 0 whether or not rows are found.
        EXPECT_EQ(human.exit_code, 0) << human.err;
        EXPECT_EQ(human.out, c.human);
        auto machine = m_env.run({"--json", "diff"});
        EXPECT_EQ(machine.exit_code, 0) << machine.err;
        // inSync is true exactly when the diff array is empty.
        EXPECT_EQ(machine.out, json({{"command", "diff"},
                                     {"data", {{"diff", c.rows}, {"inSync", c.rows.empty()}}},
                                     {"ok", true}})
                                       .dump() +
                                   "\n");
    }
}

TEST_F(AppChecksTest, DiffComparesTheFilesApp) {
    write_app_toml("app = \"web\"\nproject = \"demo\"\n");
    serve_app({{"replicas", 1}});
    // The -a flag does not override the app named in the file: the app route is still fetched
    // exactly once.
    auto result = m_env.run({"-a", "other", "diff"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(m_fake.requests_to("GET", k_demo_app).size(), 1u);
}

TEST_F(AppChecksTest, DiffFailures) {
    // A missing file exits 4 even when both the project and the app are given on the command line.
    auto no_file = m_env.run({"--project", "demo", "-a", "web", "diff"});
    EXPECT_EQ(no_file.exit_code, 4);
    EXPECT_EQ(no_file.err, "error: no app.toml in the current directory (run `quarn init`)\n");

    write_app_toml("app = \"api\"\nproject = \"demo\"\n");
    auto unknown = m_env.run({"diff"});
    EXPECT_EQ(unknown.exit_code, 4);
    EXPECT_EQ(unknown.err, "error: app 'api' not found in project demo\n");

    write_app_toml("app = \"web\"\nproject = \"demo\"\n");
    // A server error on the app fetch exits 1, which sets it apart from the exit 4 of a missing
    // file or an unknown app.
    m_fake.on("GET", k_demo_app, Reply::json(500, {{"detail", "boom"}}));
    EXPECT_EQ(m_env.run({"diff"}).exit_code, 1);
}

}  // namespace
}  // namespace quarn::test
