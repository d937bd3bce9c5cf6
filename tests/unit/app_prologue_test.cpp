/*
 * Tests run_app_prologue and continue_app_prologue, which fill an app target step by step:
 * project, app, session and app id. Values come from flags, app.toml and the saved context, and
 * filling stops at the step set's last step or at the first step that fails. The fixture gives
 * each test its own working folder, HOME and environment, and QUARN_API_TOKEN supplies the session
 * without a stored login. App lists come from the fake.
 */
#include "commands/app_prologue.hpp"

#include <gtest/gtest.h>

#include <string>

#include "config/context.hpp"
#include "fake_platform/fake_platform.hpp"
#include "output/output.hpp"
#include "support/process.hpp"
#include "support/scoped_state.hpp"

namespace quarn {
namespace {

using test::FakePlatform;
using test::Reply;

// Runs in a fresh folder with a fresh home and a service-account key, so the
// session step needs no stored login and the app list comes from the fake.
class AppPrologue : public testing::Test {
protected:
    // Declaration order matters. Both folders exist before m_cwd enters m_dir and HOME points at
    // m_home, and reverse destruction restores the environment and the cwd before the folders are
    // removed.
    FakePlatform m_fake;
    test::TempDir m_dir;
    test::TempDir m_home;
    test::ScopedCwd m_cwd{m_dir.path()};
    test::ScopedEnv m_home_env{"HOME", m_home.path().string()};
    test::ScopedEnv m_token{"QUARN_API_TOKEN", "key"};
    // Unset so an inherited value plays no part; the API base comes from cli().api.
    test::ScopedEnv m_api_env{"QUARN_API", std::nullopt};

    Cli cli() const {
        Cli cli;
        cli.api = m_fake.base_url();
        return cli;
    }
    // The path is built with project_apps_path, so the fake is served at the same encoded path the
    // prologue requests.
    void serve_apps(const std::string& project, const std::string& name, const std::string& id) {
        m_fake.on(
            "GET", project_apps_path(project),
            Reply::json(200,
                        json::array({{{"spec", {{"name", name}}}, {"metadata", {{"id", id}}}}})));
    }
    // app.toml goes into m_dir, which is the current folder for the whole test.
    void write_app_toml(const std::string& text) { test::write_file(m_dir / "app.toml", text); }
};

TEST_F(AppPrologue, AllStepsFromFlagsAndFile) {
    // Project and app come from the file, the session from the key, and app_id from the list;
    // path() joins project and id.
    write_app_toml("app = \"web\"\nproject = \"p\"\n");
    serve_apps("p", "web", "id-1");
    auto target = run_app_prologue(cli(), k_app_read_steps);
    ASSERT_TRUE(target.ok()) << target.error().message;
    EXPECT_EQ(target->project, "p");
    EXPECT_EQ(target->app, "web");
    EXPECT_EQ(target->app_id, "id-1");
    EXPECT_EQ(target->session.token, "key");
    ASSERT_TRUE(target->app_toml.has_value());
    EXPECT_EQ(target->path(), "/v1/projects/p/apps/id-1");
}

TEST_F(AppPrologue, OptionalFileThatDoesNotParseCountsAsAbsent) {
    // "app = " with no value does not parse. The read steps treat the file as optional, so it
    // counts as absent and the flags supply both names.
    write_app_toml("app = \n");
    serve_apps("p", "web", "id-1");
    Cli flags = cli();
    flags.app = "web";
    flags.project = "p";
    auto target = run_app_prologue(flags, k_app_read_steps);
    ASSERT_TRUE(target.ok()) << target.error().message;
    EXPECT_FALSE(target->app_toml.has_value());
    EXPECT_EQ(target->app_id, "id-1");
}

TEST_F(AppPrologue, RequiredFileErrorEndsBeforeAnyRequest) {
    // With the file required, a missing app.toml is not_found and a non-text app is a usage error.
    // Neither reaches the fake.
    auto target = run_app_prologue(cli(), k_file_app_steps);
    ASSERT_FALSE(target.ok());
    EXPECT_EQ(target.error().kind, ErrorKind::not_found);
    EXPECT_EQ(target.error().message, "no app.toml in the current directory (run `quarn init`)");

    write_app_toml("app = 1\n");
    target = run_app_prologue(cli(), k_file_app_steps);
    ASSERT_FALSE(target.ok());
    EXPECT_EQ(target.error().kind, ErrorKind::usage);
    EXPECT_TRUE(m_fake.requests().empty());
}

TEST_F(AppPrologue, FileOnlyAppIgnoresTheFlag) {
    write_app_toml("app = \"from-file\"\nproject = \"p\"\n");
    serve_apps("p", "from-file", "id-f");
    Cli flags = cli();
    flags.app = "other";
    // The file steps take the app from app.toml, and the "other" flag has no effect.
    auto target = run_app_prologue(flags, k_file_app_steps);
    ASSERT_TRUE(target.ok()) << target.error().message;
    EXPECT_EQ(target->app, "from-file");
    EXPECT_EQ(target->app_id, "id-f");
}

TEST_F(AppPrologue, FirstFailingStepEndsTheCommand) {
    // No project anywhere: the usage error comes before the session or the
    // app list is touched.
    Cli flags = cli();
    flags.app = "web";
    // The project is checked before the app, so with no project anywhere the error names the
    // project even though the app is given.
    auto target = run_app_prologue(flags, k_app_read_steps);
    ASSERT_FALSE(target.ok());
    EXPECT_EQ(target.error().kind, ErrorKind::usage);
    EXPECT_EQ(target.error().message,
              "no project — pass --project, set it in app.toml, or `quarn projects use <p>`");
    EXPECT_TRUE(m_fake.requests().empty());

    flags.project = "p";
    flags.app.reset();
    target = run_app_prologue(flags, k_app_read_steps);
    ASSERT_FALSE(target.ok());
    EXPECT_EQ(target.error().message,
              "no app — pass -a/--app or run inside a directory with an app.toml");
    EXPECT_TRUE(m_fake.requests().empty());
}

TEST_F(AppPrologue, SavedProjectIsTheLastSource) {
    // The saved project is used only because neither a flag nor an app.toml names one.
    ASSERT_TRUE(save_context("saved").ok());
    serve_apps("saved", "web", "id-s");
    Cli flags = cli();
    flags.app = "web";
    auto target = run_app_prologue(flags, k_app_read_steps);
    ASSERT_TRUE(target.ok()) << target.error().message;
    EXPECT_EQ(target->project, "saved");
}

TEST_F(AppPrologue, StopsEarlyAndContinuesLater) {
    serve_apps("p", "web", "id-1");
    Cli flags = cli();
    flags.app = "web";
    flags.project = "p";
    // Stopping at the app step leaves the session and the list untouched. continue_app_prologue
    // resumes on the same target and makes the single list request.
    auto target = run_app_prologue(flags, {.last = PrologueStep::app});
    ASSERT_TRUE(target.ok());
    EXPECT_EQ(target->app, "web");
    EXPECT_TRUE(m_fake.requests().empty());
    ASSERT_TRUE(continue_app_prologue(flags, *target, k_app_read_steps).ok());
    EXPECT_EQ(target->app_id, "id-1");
    EXPECT_EQ(m_fake.requests().size(), 1u);
}

TEST_F(AppPrologue, SessionStepsStopBeforeTheAppList) {
    Cli flags = cli();
    flags.app = "web";
    flags.project = "p";
    // The session steps end with the session filled; app_id stays empty and nothing is requested.
    auto target = run_app_prologue(flags, k_app_session_steps);
    ASSERT_TRUE(target.ok()) << target.error().message;
    EXPECT_EQ(target->session.token, "key");
    EXPECT_TRUE(target->app_id.empty());
    EXPECT_TRUE(m_fake.requests().empty());
}

TEST_F(AppPrologue, EncodedNamesReachTheirOwnPath) {
    // "/" and "?" in the project are encoded both in the list request and in the target's path.
    serve_apps("team/a?b", "web", "id-x");
    Cli flags = cli();
    flags.app = "web";
    flags.project = "team/a?b";
    auto target = run_app_prologue(flags, k_app_read_steps);
    ASSERT_TRUE(target.ok()) << target.error().message;
    EXPECT_EQ(target->path(), "/v1/projects/team%2Fa%3Fb/apps/id-x");
    EXPECT_EQ(m_fake.requests_to("GET", "/v1/projects/team%2Fa%3Fb/apps").size(), 1u);
}

}  // namespace
}  // namespace quarn
