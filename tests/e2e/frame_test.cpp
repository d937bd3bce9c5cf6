// The program's start-up roads as a caller sees them: exit codes and which
// stream carries what, for help, version, usage errors, the credential-helper
// switch by file name, and a command that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/quarn_env.hpp"

namespace quarn::test {
namespace {

// Each test gets its own QuarnEnv and its own temporary directory for symbolic links, so links
// from one test never clash with another's.
class Frame : public testing::Test {
protected:
    // Runs the binary in m_env's setting, with stdin_data as standard input (empty by default).
    ProcessResult quarn(std::vector<std::string> args, const std::string& stdin_data = {}) {
        return m_env.run(std::move(args), stdin_data);
    }

    // Runs the binary through a symbolic link with the given file name.
    ProcessResult linked(const std::string& link_name, std::vector<std::string> args) {
        // The link sits in m_bin, so the program sees link_name as its own file name;
        // create_symlink throws if that name already exists.
        const std::filesystem::path link = m_bin.path() / link_name;
        std::filesystem::create_symlink(QUARN_BINARY, link);
        ProcessSpec spec = m_env.spec(std::move(args));
        spec.program = link.string();
        return run_process(spec);
    }

    static std::size_t count_lines(const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    QuarnEnv m_env;
    TempDir m_bin;
};

// Every help spelling, including the help subcommand and --json before --help, must print help on
// standard output with exit 0 and nothing on standard error; --json does not turn help into an
// envelope.
TEST_F(Frame, HelpAndVersionOnStdoutWithZero) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"--json", "--help"}, {"help"}}) {
        SCOPED_TRACE(args.front());
        auto r = quarn(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.out.find("The quarn CLI — deploy apps and operate the fleet (ADR-0042)"),
                  std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    auto version = quarn({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "quarn 0.2.2\n");
    EXPECT_EQ(version.err, "");
}

// With no subcommand, or a group such as secrets called alone, help goes to standard error with
// exit 2; the secrets case matches a line from that group's own listing, not the top-level one.
TEST_F(Frame, BareCommandsShowHelpOnStderrWithTwo) {
    auto bare = quarn({});
    EXPECT_EQ(bare.exit_code, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_NE(bare.err.find("Subcommands:"), std::string::npos);

    auto secrets = quarn({"secrets"});
    EXPECT_EQ(secrets.exit_code, 2);
    EXPECT_EQ(secrets.out, "");
    EXPECT_NE(secrets.err.find("List the app's secret key names (never values)"),
              std::string::npos);
}

// The cases are an unknown subcommand, --json alone, a misplaced option, an unknown flag, a hex
// revision and a repeated --json; all must exit 2, and the absence of "\"ok\"" on standard error
// shows no envelope was written even with --json present.
TEST_F(Frame, UsageErrorsOnStderrWithTwoAndNoJson) {
    const std::vector<std::vector<std::string>> cases = {
        {"--json", "frobnicate"},        {"--json"},
        {"--json", "logs", "--version"}, {"status", "--bogus"},
        {"rollback", "--to", "0x10"},    {"--json", "secrets", "--json"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        auto r = quarn(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
        EXPECT_EQ(r.err.find("\"ok\""), std::string::npos);
    }
}

// Through the hidden subcommand, list prints "{}" with no newline despite --json, and an unknown
// verb gets the helper's own one-line message with exit 2 rather than the command line's usage
// error.
TEST_F(Frame, HiddenCredentialHelperCommandSpeaksOnlyTheProtocol) {
    auto list = quarn({"--json", "credential-helper", "list"});
    EXPECT_EQ(list.exit_code, 0);
    EXPECT_EQ(list.out, "{}");
    EXPECT_EQ(list.err, "");

    auto unknown = quarn({"credential-helper", "frobnicate", "--json"});
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "docker-credential-quarn: unknown verb 'frobnicate'\n");
}

TEST_F(Frame, CredentialHelperSwitchByFileName) {
    struct Case {
        std::string link;
        std::vector<std::string> args;
        int exit_code;
        std::string out;
        std::string err;
    };
    // The exact helper name, or that name plus a dot suffix such as ".old", selects helper mode;
    // store and erase succeed silently, while an empty verb, --help and --version are all just
    // unknown verbs with exit 2.
    const std::vector<Case> cases = {
        {"docker-credential-quarn", {"list"}, 0, "{}", ""},
        {"docker-credential-quarn", {"store"}, 0, "", ""},
        {"docker-credential-quarn", {"erase", "ignored"}, 0, "", ""},
        {"docker-credential-quarn", {}, 2, "", "docker-credential-quarn: unknown verb ''\n"},
        {"docker-credential-quarn",
         {"--help"},
         2,
         "",
         "docker-credential-quarn: unknown verb '--help'\n"},
        {"docker-credential-quarn",
         {"--version"},
         2,
         "",
         "docker-credential-quarn: unknown verb '--version'\n"},
        {"docker-credential-quarn.old", {"list"}, 0, "{}", ""},
        {"docker-credential-quarn",
         {"\xff"},
         2,
         "",
         "docker-credential-quarn: unknown verb '\xEF\xBF\xBD'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link + " " + (c.args.empty() ? "" : c.args.front()));
        // Several cases share one link name, so a link left by an earlier case must go before
        // linked creates it again.
        std::filesystem::remove(m_bin.path() / c.link);
        auto r = linked(c.link, c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }

    // `get` answers as the helper: never the command line's help or envelope.
    auto get = linked("docker-credential-quarn.new", {"get"});
    // Exit 3 with no "Usage" on standard error shows the failure came from the helper path, not
    // from argument parsing.
    EXPECT_EQ(get.exit_code, 3);
    EXPECT_EQ(get.out, "");
    EXPECT_EQ(get.err.find("Usage"), std::string::npos);
}

// Names that only resemble the helper's, by letter case, extra characters or a different name, run
// the normal command line, where list is no command: exit 2 with "list" named on standard error.
TEST_F(Frame, OtherNamesRunTheCommandLine) {
    for (const std::string name :
         {"Docker-Credential-Quarn", "docker-credential-quarnx", "quarn-dev"}) {
        SCOPED_TRACE(name);
        auto r = linked(name, {"list"});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("list"), std::string::npos);
    }
}

}  // namespace
}  // namespace quarn::test
