/*
 * Checks two helpers of the command-line entry through tables of inputs and expected results:
 * file_stem, which takes the last component of a path and drops its last extension, and
 * is_credential_helper_name, which decides from argv[0] whether the program runs as the credential
 * helper.
 */
#include "cli/cli_main.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quarn {
namespace {

// A trailing slash is ignored, a lone leading dot is no extension, "..x" keeps "." as its stem,
// and an empty path, "/", ".." or a path ending in ".." gives no stem at all.
TEST(FileStem, LastComponentWithoutLastExtension) {
    struct Case {
        std::string path;
        std::optional<std::string> stem;
    };
    const Case cases[] = {
        {"quarn", "quarn"},
        {"/usr/local/bin/quarn", "quarn"},
        {"docker-credential-quarn", "docker-credential-quarn"},
        {"/opt/bin/docker-credential-quarn.old", "docker-credential-quarn"},
        {"a/b.tar.gz", "b.tar"},
        {".hidden", ".hidden"},
        {"dir/.hidden", ".hidden"},
        {"..x", "."},
        {"name.", "name"},
        {"dir/name/", "name"},
        {"", std::nullopt},
        {"/", std::nullopt},
        {"..", std::nullopt},
        {"a/..", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_stem(c.path), c.stem);
    }
}

// The stem must match exactly and case-sensitively: one extension such as ".old" or ".exe" is
// dropped, a second is not, and a path ending in ".." has no stem and is refused.
TEST(CredentialHelperName, ExactStemOnly) {
    struct Case {
        std::string argv0;
        bool helper;
    };
    const Case cases[] = {
        {"docker-credential-quarn", true},
        {"/usr/local/bin/docker-credential-quarn", true},
        {"./docker-credential-quarn.old", true},
        {"docker-credential-quarn.exe", true},
        {"Docker-Credential-Quarn", false},
        {"docker-credential-QUARN", false},
        {"docker-credential-quarnx.old", false},
        {"xdocker-credential-quarn", false},
        {"docker-credential-quarn.old.bak", false},
        {"docker-credential-quarn/", true},
        {"quarn", false},
        {"", false},
        {"/", false},
        {"docker-credential-quarn/..", false},
        {"/\xff/docker-credential-quarn", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv0);
        EXPECT_EQ(is_credential_helper_name(c.argv0), c.helper);
    }
}

}  // namespace
}  // namespace quarn
