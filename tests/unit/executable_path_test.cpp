// The running executable's path when the system reports it replaced: the
// upgrade renames its build over that name, and configure-docker links the
// credential helper to it, never to a name ending in " (deleted)".
#include "util/executable_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process.hpp"

namespace quarn {
namespace {

namespace fs = std::filesystem;

TEST(ExecutablePath, TheDeletedMarkComesOffUnlessItIsTheRealName) {
    test::TempDir dir;
    const fs::path program = dir / "quarn";
    const fs::path marked = dir / "quarn (deleted)";
    test::write_file(program, "the newer program");
    test::write_file(dir / "old", "the running program");
    test::write_file(marked, "a program of that name");
    struct Case {
        std::string name;
        fs::path reported;
        fs::path running;
        fs::path expected;
    };
    const Case cases[] = {
        {"not replaced", program, program, program},
        {"replaced while it ran", marked, dir / "old", program},
        {"a program really named so", marked, marked, marked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(without_deleted_mark(c.reported, c.running), c.expected);
    }
}

TEST(ExecutablePath, TheTestProgramFindsItself) {
    auto path = running_executable();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->filename(), "quarn_unit_tests");
}

}  // namespace
}  // namespace quarn
