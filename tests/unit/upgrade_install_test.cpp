// The pieces of the upgrade that the end-to-end tests cannot reach as root:
// refused writes and renames, and the version reading.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/process.hpp"
#include "upgrade/install.hpp"
#include "upgrade/semver.hpp"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Mirrors the temporary name the installer uses beside the target: a dot name ending in this
// process's id.
std::string temp_name() { return ".quarn-upgrade-" + std::to_string(::getpid()); }

TEST(InstallBinary, FailuresNameTheStepAndKeepTheTarget) {
    TempDir dir;
    // A bare file name gives no directory to install into, so the call fails with this message.
    EXPECT_EQ(install_binary("quarn", "x").error(), "cannot determine install directory");

    const auto missing = install_binary(dir / "gone" / "quarn", "x");
    // The missing parent is reported against the temporary file's path, followed by the OS message
    // and error number.
    EXPECT_EQ(missing.error(), "could not write to " + (dir / "gone" / temp_name()).string() +
                                   ": No such file or directory (os error 2)");

    // A folder in the target's place: the rename is refused, the temporary file goes.
    fs::create_directories(dir / "quarn" / "inside");
    // The target path is a non-empty directory, so the final rename cannot replace it.
    const auto refused = install_binary(dir / "quarn", "x");
    EXPECT_TRUE(refused.error().starts_with("could not install the new binary at " +
                                            (dir / "quarn").string() + ": "))
        << refused.error();
    EXPECT_FALSE(fs::exists(dir / temp_name()));
    EXPECT_TRUE(fs::is_directory(dir / "quarn" / "inside"));
}

TEST(InstallBinary, PlantedLinkAtTheTemporaryNameIsNotFollowed) {
    TempDir dir;
    test::write_file(dir / "precious", "keep me");
    // A symlink planted at the temporary name must not be written through, so the file it points
    // to keeps its contents.
    fs::create_symlink(dir / "precious", dir / temp_name());
    test::write_file(dir / "quarn", "old");
    ASSERT_TRUE(install_binary(dir / "quarn", "new"));
    EXPECT_EQ(test::read_file(dir / "precious"), "keep me");
    EXPECT_EQ(test::read_file(dir / "quarn"), "new");
}

TEST(InstallBinary, HintNamesTheFolder) {
    // The hint names the target's parent folder, /opt/bin, not the binary's own path.
    const CliError error = not_writable_error("/opt/bin/quarn", "could not write to x: denied");
    EXPECT_EQ(error.kind, ErrorKind::failure);
    EXPECT_EQ(error.message,
              "could not write to x: denied\n  If /opt/bin is not writable by you, re-run with "
              "sudo or reinstall with: curl -fsSL https://get.quarn.dev | sh");
}

TEST(ParseSemver, Forms) {
    struct Case {
        const char* text;
        std::optional<SemVer> expected;
    };
    // Surrounding white space and one leading v are accepted, and pre-release or build suffixes
    // are dropped. Exactly three plain numbers are required, and a part beyond the largest 64-bit
    // value is rejected.
    const Case cases[] = {
        {"0.2.2", SemVer{0, 2, 2}},
        {" v1.20.3\n", SemVer{1, 20, 3}},
        {"1.2.3-rc.1+build.5", SemVer{1, 2, 3}},
        {"18446744073709551615.0.0", SemVer{18446744073709551615u, 0, 0}},
        {"18446744073709551616.0.0", std::nullopt},
        {"vv1.2.3", std::nullopt},
        {"0.3", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1..3", std::nullopt},
        {"1.2.+3", std::nullopt},
        {"1.2.x", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_semver(c.text), c.expected);
    }
    // Parts compare as numbers, not text, so a minor version of 10 outranks 2.
    EXPECT_LT(*parse_semver("0.2.10"), *parse_semver("0.10.0"));
}

}  // namespace
}  // namespace quarn
