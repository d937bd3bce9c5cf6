/*
 * Tests how a command picks its project and app names, and how the saved project context is
 * written to and read from disk. WithHome points HOME at a fresh temporary directory, so
 * context_path, save_context and load_saved_context only touch .config/quarn/context.json inside
 * it. Table-driven tests give resolve_project and resolve_app a mix of sources: a command-line
 * flag, an optional app.toml and a raw saved context. They check that the first source present
 * decides, that a blank value gives a usage error with a fixed message, and that other values pass
 * through untrimmed.
 */
#include "config/resolve.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/context.hpp"
#include "support/process.hpp"
#include "support/scoped_state.hpp"

namespace quarn {
namespace {

// Compared byte for byte with the error from resolve_project, so any change to that wording must
// be made here as well.
constexpr const char* k_no_project =
    "no project — pass --project, set it in app.toml, or `quarn projects use <p>`";
// Compared byte for byte with the error from resolve_app when neither the flag nor app.toml gives
// a non-blank app.
constexpr const char* k_no_app =
    "no app — pass -a/--app or run inside a directory with an app.toml";

// m_env is initialized from m_home.path(), and members are built in declaration order, so m_home
// must stay declared above m_env.
class WithHome : public testing::Test {
protected:
    test::TempDir m_home;
    test::ScopedEnv m_env{"HOME", m_home.path().string()};

    // Writes the content verbatim instead of going through save_context, so tests can plant
    // malformed files; the folder is created first because write_file is not relied on to create
    // it.
    void save_raw_context(const std::string& content) {
        std::filesystem::create_directories(m_home / ".config/quarn");
        test::write_file(m_home / ".config/quarn/context.json", content);
    }
};

using SavedContextFile = WithHome;

TEST_F(SavedContextFile, PathIsUnderHome) {
    // context_path returns an optional; comparing it with a path compares the contained value.
    EXPECT_EQ(context_path(), m_home.path() / ".config" / "quarn" / "context.json");
}

// The saved layout is two-space-indented JSON with no trailing newline, and a second save replaces
// the first. Quotes and newlines in the name are escaped, and loading gives back the exact
// original string.
TEST_F(SavedContextFile, SaveWritesThreeLinesAndReplaces) {
    ASSERT_TRUE(save_context("p1").ok());
    const auto path = m_home / ".config/quarn/context.json";
    EXPECT_EQ(test::read_file(path), "{\n  \"project\": \"p1\"\n}");
    ASSERT_TRUE(save_context("p\"2\n").ok());
    EXPECT_EQ(test::read_file(path), "{\n  \"project\": \"p\\\"2\\n\"\n}");
    EXPECT_EQ(load_saved_context()->project, "p\"2\n");
}

// Each entry lacks a string "project" in a top-level object, or is not valid JSON; the last is
// rejected because "\xff" is not valid UTF-8.
TEST_F(SavedContextFile, UnusableFilesHoldNoProject) {
    const std::vector<std::string> contents = {
        "",
        "{",
        "{\"project\": 1}",
        "[\"p1\"]",
        "\"p1\"",
        "{\"other\": \"p1\"}",
        "{\"project\": \"p\xff\"}",
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        save_raw_context(content);
        EXPECT_FALSE(load_saved_context().has_value());
    }
    // Unknown extra members are tolerated as long as "project" is a string.
    save_raw_context("{\"project\": \"p1\", \"extra\": 1}");
    EXPECT_EQ(load_saved_context()->project, "p1");
}

// A regular file at ~/.config makes the .config/quarn folder impossible to create; the save
// reports a failure whose message includes the OS error text.
TEST_F(SavedContextFile, FolderInTheWayIsAFailure) {
    test::write_file(m_home / ".config", "a file where a folder belongs");
    auto status = save_context("p1");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::failure);
    EXPECT_NE(status.error().message.find("(os error"), std::string::npos);
}

// Without HOME, loading quietly yields nothing while saving is a failure with a fixed message.
TEST(SavedContextWithoutHome, NoPathAndNoSave) {
    test::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_FALSE(context_path().has_value());
    EXPECT_FALSE(load_saved_context().has_value());
    auto status = save_context("p1");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::failure);
    EXPECT_EQ(status.error().message, "HOME not set");
}

TEST(SavedContextWithoutHome, HomeNotUtf8MeansNoPath) {
    // A lone 0xFF byte is not valid UTF-8, so a HOME containing it gives no context path at all.
    test::ScopedEnv bad_home("HOME", "/tmp/\xff");
    EXPECT_FALSE(context_path().has_value());
}

// file_project counts only when with_file is true; a saved value of none means no context file
// exists.
struct ProjectCase {
    std::string name;
    std::optional<std::string> flag;
    std::optional<std::string> file_project;  // with an app.toml naming it
    bool with_file = false;
    std::optional<std::string> saved;     // raw context.json content
    std::optional<std::string> expected;  // none: the "no project" error
};

using ResolveProject = WithHome;

// Order is flag, then the app.toml project, then the saved context. A source that is present but
// blank stops the search with the error instead of falling through. No-break and ideographic
// spaces count as blank, and non-blank values are kept exactly, surrounding spaces included.
TEST_F(ResolveProject, FirstPresentSourceDecides) {
    const std::vector<ProjectCase> cases = {
        {"flag wins", "f", "t", true, R"({"project":"s"})", "f"},
        {"flag kept untrimmed", " f ", "t", true, std::nullopt, " f "},
        {"empty flag is an error despite the file", "", "t", true, std::nullopt, std::nullopt},
        {"blank flag is an error", " \t\u00a0", "t", true, std::nullopt, std::nullopt},
        {"file next", std::nullopt, "t", true, R"({"project":"s"})", "t"},
        {"blank file project is an error despite the saved one", std::nullopt, "\u3000", true,
         R"({"project":"s"})", std::nullopt},
        {"file without project falls to saved", std::nullopt, std::nullopt, true,
         R"({"project": "p1", "extra": 1})", "p1"},
        {"no file falls to saved", std::nullopt, std::nullopt, false, R"({"project":"s"})", "s"},
        {"saved empty name is an error", std::nullopt, std::nullopt, false, R"({"project":""})",
         std::nullopt},
        {"saved project a number", std::nullopt, std::nullopt, false, R"({"project":1})",
         std::nullopt},
        {"saved top-level array", std::nullopt, std::nullopt, false, R"(["p1"])", std::nullopt},
        {"saved empty file", std::nullopt, std::nullopt, false, "", std::nullopt},
        {"saved syntax error", std::nullopt, std::nullopt, false, "{\"project\":", std::nullopt},
        {"nothing saved", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt},
    };
    for (const ProjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's context file, so a case with no saved value really has none.
        std::filesystem::remove_all(m_home / ".config");
        if (c.saved) save_raw_context(*c.saved);
        Cli cli;
        cli.project = c.flag;
        AppToml file;
        // The app name is fixed so that only the project member of app.toml varies between cases.
        file.app = "web";
        file.project = c.file_project;
        // nullptr models running with no app.toml at all.
        auto project = resolve_project(cli, c.with_file ? &file : nullptr);
        if (c.expected) {
            ASSERT_TRUE(project.ok()) << project.error().message;
            EXPECT_EQ(*project, *c.expected);
        } else {
            ASSERT_FALSE(project.ok());
            EXPECT_EQ(project.error().kind, ErrorKind::usage);
            EXPECT_EQ(project.error().message, k_no_project);
        }
    }
}

// With HOME unset the saved source cannot be reached, so with no flag and no file the result is
// the usual usage error.
TEST(ResolveProjectWithoutHome, SavedSourceUnreachable) {
    test::ScopedEnv no_home("HOME", std::nullopt);
    auto project = resolve_project(Cli{}, nullptr);
    ASSERT_FALSE(project.ok());
    EXPECT_EQ(project.error().message, k_no_project);
}

// Apps come only from the flag, then app.toml; there is no saved source. Em space, line separator
// and medium mathematical space count as blank, but a zero-width space does not and is returned as
// the name.
TEST(ResolveApp, FlagThenFile) {
    struct Case {
        std::string name;
        std::optional<std::string> flag;
        std::optional<std::string> file_app;  // none: no app.toml
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"flag without file", "web", std::nullopt, "web"},
        {"flag over file", "web", "api", "web"},
        {"file alone", std::nullopt, "api", "api"},
        {"file kept untrimmed", std::nullopt, " api ", " api "},
        {"blank flag despite file", "  ", "api", std::nullopt},
        {"unicode spaces are blank", "\u2003\u2028\u205f", "api", std::nullopt},
        {"zero-width space is not white space", "\u200b", "api", "\u200b"},
        {"empty file app", std::nullopt, "", std::nullopt},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cli cli;
        cli.app = c.flag;
        AppToml file;
        if (c.file_app) file.app = *c.file_app;
        // The presence of file_app decides both whether the file gets an app and whether a file is
        // passed at all.
        auto app = resolve_app(cli, c.file_app ? &file : nullptr);
        if (c.expected) {
            ASSERT_TRUE(app.ok()) << app.error().message;
            EXPECT_EQ(*app, *c.expected);
        } else {
            ASSERT_FALSE(app.ok());
            EXPECT_EQ(app.error().kind, ErrorKind::usage);
            EXPECT_EQ(app.error().message, k_no_app);
        }
    }
}

}  // namespace
}  // namespace quarn
