/*
 * Tests that `init_app_toml` writes `app.toml` once into the current folder and refuses to touch
 * anything already there. `init_model` takes its default app name from the current folder. The
 * `InitInFolder` fixture moves into a fresh temporary folder for each test. Each case checks the
 * error kind and message, and that no stray file is left behind or created through a link.
 */
#include "config/init_app_toml.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include <string>
#include <vector>

#include "config/app_toml_writer.hpp"
#include "support/process.hpp"
#include "support/scoped_state.hpp"

namespace quarn {
namespace {

const RunCtx k_quiet{"init", true};

class InitInFolder : public testing::Test {
protected:
    test::TempDir m_dir;
    // Declared after `m_dir`, so the folder exists before the cwd moves into it, and the cwd is
    // restored before the folder is destroyed (members are destroyed in reverse order).
    test::ScopedCwd m_cwd{m_dir.path()};
};

TEST_F(InitInFolder, NameDefaultsToTheFolderName) {
    std::filesystem::create_directory(m_dir / "svc");
    test::ScopedCwd in_svc(m_dir / "svc");
    // Empty options: the name comes from the last part of the current path, here "svc".
    EXPECT_EQ(init_model({}).app, "svc");
}

TEST(InitModel, RootFolderGivesApp) {
    test::ScopedCwd in_root("/");
    // The root path has no last component, so the expected default is "app".
    EXPECT_EQ(init_model({}).app, "app");
}

TEST_F(InitInFolder, WritesTheFileOnce) {
    ASSERT_TRUE(init_app_toml({.name = "a", .kind = "worker"}, k_quiet).ok());
    const std::string text = test::read_file(m_dir / "app.toml");
    EXPECT_EQ(text, render_app_toml(init_model({.name = "a", .kind = "worker"})));
    // `rfind` from position 0 returning 0 is a prefix test: `app`, then `kind`, then a blank line
    // and `[deploy]`.
    EXPECT_EQ(text.rfind("app = \"a\"\nkind = \"worker\"\n\n[deploy]\n", 0), 0u);
}

TEST_F(InitInFolder, AnythingNamedAppTomlIsAConflict) {
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"file", [&] { test::write_file(m_dir / "app.toml", "keep me"); }},
        {"folder", [&] { std::filesystem::create_directory(m_dir / "app.toml"); }},
        {"link to a file",
         [&] {
             test::write_file(m_dir / "other", "keep me");
             std::filesystem::create_symlink("other", m_dir / "app.toml");
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        // Clears the previous case's file, folder or link, so each case sees only its own entry.
        std::filesystem::remove_all(m_dir / "app.toml");
        make();
        auto status = init_app_toml({.name = "a"}, k_quiet);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().kind, ErrorKind::conflict);
        EXPECT_EQ(status.error().message,
                  "app.toml already exists (edit it, or delete it to re-init)");
        // For the link case, `is_regular_file` follows the link, so the check also covers its
        // target "other"; the folder case is skipped.
        if (std::filesystem::is_regular_file(m_dir / "app.toml")) {
            EXPECT_EQ(test::read_file(m_dir / "app.toml"), "keep me");
        }
    }
}

// A dangling link passes the existence test; writing through it would create
// a file wherever the link points.
TEST_F(InitInFolder, DanglingLinkIsNotWrittenThrough) {
    std::filesystem::create_symlink(m_dir / "elsewhere", m_dir / "app.toml");
    auto status = init_app_toml({.name = "a"}, k_quiet);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::failure);
    EXPECT_EQ(status.error().message.rfind("cannot write app.toml: ", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "elsewhere"));
}

// A full disk fails the write; the file begun is taken back, so the next
// `init` is not refused as if one existed.
TEST_F(InitInFolder, AFailedWriteLeavesNothingBehind) {
    EXPECT_TRUE(test::run_on_full_disk(16, [] {
        auto status = init_app_toml({.name = "a"}, k_quiet);
        return !status.ok() && status.error().kind == ErrorKind::failure &&
               status.error().message.starts_with("cannot write app.toml: File too large");
    }));
    // `symlink_status` so that even a dangling link would count as left behind.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(m_dir / "app.toml")));
    // A second init succeeds, so nothing remains that would be taken as an existing file.
    EXPECT_TRUE(init_app_toml({.name = "a"}, k_quiet).ok());
}

// Root writes into read-only folders: the write then runs as nobody, whose
// folder the test's becomes.
TEST_F(InitInFolder, UnwritableFolderIsAFailure) {
    test::give_to_unprivileged(m_dir.path());
    // Read and search only: entries cannot be created in the folder.
    std::filesystem::permissions(
        m_dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const std::string outcome = test::run_unprivileged([] {
        auto status = init_app_toml({.name = "a"}, k_quiet);
        // The kind and message are folded into one string so a single comparison checks both.
        if (status.ok()) return std::string("written");
        return (status.error().kind == ErrorKind::failure ? "failure: " : "another kind: ") +
               status.error().message;
    });
    // Write permission is restored before the checks, so the temporary folder can still be removed
    // at teardown.
    std::filesystem::permissions(m_dir.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(outcome, "failure: cannot write app.toml: Permission denied (os error 13)");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "app.toml"));
}

}  // namespace
}  // namespace quarn
