// projects end to end: the listing across organisations, and the saved
// default project that later commands pick up.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/app_folder_test.hpp"
#include "support/quarn_env.hpp"

namespace quarn::test {
namespace {

using nlohmann::json;

// Builds a minimal organisation element whose only content is `metadata.id`, which is what the
// listing reads to make the per-organisation request.
json org(const std::string& id) { return {{"metadata", {{"id", id}}}}; }
// The extra `spec` field lets the `--json` checks show that each project element is passed on
// whole, not cut down to its id.
json project(const std::string& id) { return {{"metadata", {{"id", id}}}, {"spec", {{"x", 1}}}}; }

// Uses the `m_fake` platform and the `quarn` and `envelope` helpers that these tests take from
// `AppCommandTest`.
class ProjectsTest : public AppCommandTest {};

TEST_F(ProjectsTest, ListsEveryOrganisationsProjectsInOrder) {
    // The human listing prints this top-level `id` ("top-level"), and it prints `nameless`, whose
    // id is a number, as "?".
    const json odd = {{"id", "top-level"}};
    const json nameless = {{"metadata", {{"id", 5}}}};
    // The middle organisation has no `metadata.id`, so it is skipped. The id "o/2?" reaches the
    // path percent-encoded, as the route below shows.
    m_fake.on("GET", "/v1/orgs",
              Reply::json(200, json::array({org("o1"), {{"name", "no id"}}, org("o/2?")})));
    m_fake.on("GET", "/v1/orgs/o1/projects",
              Reply::json(200, json::array({project("p1"), project("p2")})));
    m_fake.on("GET", "/v1/orgs/o%2F2%3F/projects",
              Reply::json(200, json::array({project("p3"), odd, nameless})));

    auto human = quarn({"projects", "list"});
    EXPECT_EQ(human.exit_code, 0) << human.err;
    // Projects come out in organisation order, then in the order each answer lists them.
    EXPECT_EQ(human.out, "p1\np2\np3\ntop-level\n?\n");
    // The element without an id gets no projects request.
    EXPECT_EQ(m_fake.requests().size(), 3u);

    auto machine = quarn({"--json", "projects", "list"});
    EXPECT_EQ(machine.exit_code, 0) << machine.err;
    // The JSON form flattens every organisation's array into one array and keeps odd elements
    // unchanged.
    EXPECT_EQ(machine.out, envelope("projects", json::array({project("p1"), project("p2"),
                                                             project("p3"), odd, nameless})));
}

TEST_F(ProjectsTest, OddAnswersAddNothing) {
    m_fake.on("GET", "/v1/orgs", Reply::json(200, json::array({org("o1"), org("o2")})));
    // A projects answer that is an object rather than an array adds nothing, just as an empty
    // array does.
    m_fake.on("GET", "/v1/orgs/o1/projects", Reply::json(200, {{"items", 1}}));
    m_fake.on("GET", "/v1/orgs/o2/projects", Reply::json(200, json::array()));
    auto empty = quarn({"projects", "list"});
    EXPECT_EQ(empty.exit_code, 0) << empty.err;
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(quarn({"--json", "projects", "list"}).out, envelope("projects", json::array()));

    // An organisations answer that is an object rather than an array also ends in an empty list,
    // with exit code 0.
    m_fake.on("GET", "/v1/orgs", Reply::json(200, {{"orgs", json::array({org("o1")})}}));
    EXPECT_EQ(quarn({"--json", "projects", "list"}).out, envelope("projects", json::array()));
}

TEST_F(ProjectsTest, ALaterFailurePrintsNoProject) {
    m_fake.on("GET", "/v1/orgs", Reply::json(200, json::array({org("o1"), org("o2")})));
    m_fake.on("GET", "/v1/orgs/o1/projects", Reply::json(200, json::array({project("p1")})));
    m_fake.on("GET", "/v1/orgs/o2/projects", Reply::json(403, {{"detail", "not a member"}}));
    // `o1` succeeds, but because `o2` is refused, `p1` is never printed. Output appears only once
    // every request has succeeded. The refusal gives exit 3 and prints the reply's `detail` text.
    auto result = quarn({"projects", "list"});
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: not a member\n");
}

TEST_F(ProjectsTest, ListNeedsALogin) {
    // A fresh environment pointed at the fake but with no login or token fails with the auth code
    // and exit 3 before any request is sent. In `--json` mode the error envelope goes to stderr.
    QuarnEnv env;
    env.use_platform(m_fake);
    auto result = env.run({"--json", "projects", "list"});
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(
        result.err,
        R"({"command":"projects","error":{"code":"auth","message":"not logged in — run `quarn login` or set QUARN_API_TOKEN"},"ok":false})"
        "\n");
    EXPECT_TRUE(m_fake.requests().empty());
}

// Plain TEST without the fixture, so no platform answers and no token is set, and `projects use`
// still succeeds. The file is written pretty-printed with a two-space indent and no trailing
// newline.
TEST(ProjectsUse, SavesTheDefaultWithoutLoginOrNetwork) {
    QuarnEnv env;
    const auto file = env.home() / ".config" / "quarn" / "context.json";
    auto human = env.run({"projects", "use", "demo"});
    EXPECT_EQ(human.exit_code, 0) << human.err;
    EXPECT_EQ(human.out, "✓ Default project set to demo.\n");
    EXPECT_EQ(read_file(file), "{\n  \"project\": \"demo\"\n}");

    // The whole file is replaced; nothing of an earlier one is kept.
    write_file(file, R"({"project":"old","other":true})");
    // The name is stored exactly as given. Percent-encoding happens only when it is put into a
    // URL.
    auto machine = env.run({"--json", "projects", "use", "a/b?c"});
    EXPECT_EQ(machine.exit_code, 0) << machine.err;
    EXPECT_EQ(machine.out, R"({"command":"projects","data":{"project":"a/b?c"},"ok":true})"
                           "\n");
    EXPECT_EQ(read_file(file), "{\n  \"project\": \"a/b?c\"\n}");
}

// Dotfile managers link context.json: the file it names is replaced, whole,
// and the link stays, so the set-up does not go stale.
TEST(ProjectsUse, ALinkedContextIsWrittenThroughTheLink) {
    QuarnEnv env;
    const auto file = env.home() / ".config" / "quarn" / "context.json";
    const auto kept = env.home() / "dotfiles" / "quarn-context.json";
    write_file(kept, R"({"project":"old"})");
    std::filesystem::create_directories(file.parent_path());
    // The relative target resolves from `.config/quarn`, two levels below home, so it names
    // `kept`.
    std::filesystem::create_symlink("../../dotfiles/quarn-context.json", file);
    auto result = env.run({"projects", "use", "demo"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    ASSERT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(file)))
        << "the link was replaced by a file";
    EXPECT_EQ(std::filesystem::read_symlink(file), "../../dotfiles/quarn-context.json");
    EXPECT_EQ(read_file(kept), "{\n  \"project\": \"demo\"\n}");
    // Counts what is left in the dotfiles folder. Only the target may remain there after the
    // write.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(kept.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left beside the target";
}

TEST(ProjectsUse, TheSavedProjectIsUsedAndEncoded) {
    QuarnEnv env;
    FakePlatform fake;
    env.use_platform(fake);
    // The token comes from the environment, so no login step is needed for the later command.
    env.env()["QUARN_API_TOKEN"] = "svc-key";
    ASSERT_EQ(env.run({"projects", "use", "a/b?c"}).exit_code, 0);
    // The saved "a/b?c" appears as `a%2Fb%3Fc`. `app_list_with` gives app `web` the id `app-7`,
    // and the runs path uses that id rather than the name.
    fake.on("GET", "/v1/projects/a%2Fb%3Fc/apps", Reply::json(200, app_list_with("web", "app-7")));
    fake.on("GET", "/v1/projects/a%2Fb%3Fc/apps/app-7/runs", Reply::json(200, json::array()));
    auto result = env.run({"-a", "web", "runs"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

TEST(ProjectsUse, FailuresLeaveNoFileAndNameTheCause) {
    QuarnEnv env;
    // With HOME removed there is nowhere to put the file, so the command exits 1.
    env.env().erase("HOME");
    auto no_home = env.run({"projects", "use", "demo"});
    EXPECT_EQ(no_home.exit_code, 1);
    EXPECT_EQ(no_home.err, "error: HOME not set\n");

    // A file where the folder should be.
    QuarnEnv blocked;
    write_file(blocked.home() / ".config", "not a folder");
    // `.config` is a file, so creating the folder fails. The operating system's message is passed
    // through with code "failure" and exit 1, and nothing goes to stdout.
    auto result = blocked.run({"--json", "projects", "use", "demo"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(
        result.err,
        R"j({"command":"projects","error":{"code":"failure","message":"Not a directory (os error 20)"},"ok":false})j"
        "\n");
}

TEST(ProjectsUse, AnEmptyNameIsSavedAndThenReportedAsBlank) {
    QuarnEnv env;
    // An empty name is accepted and saved.
    ASSERT_EQ(env.run({"projects", "use", ""}).exit_code, 0);
    EXPECT_EQ(read_file(env.home() / ".config" / "quarn" / "context.json"),
              "{\n  \"project\": \"\"\n}");
    FakePlatform fake;
    env.use_platform(fake);
    env.env()["QUARN_API_TOKEN"] = "svc-key";
    // The empty saved name counts as no project, so `runs` fails with exit 2 and names the three
    // ways to set one.
    auto result = env.run({"-a", "web", "runs"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err,
              "error: no project — pass --project, set it in app.toml, or `quarn projects use "
              "<p>`\n");
}

}  // namespace
}  // namespace quarn::test
