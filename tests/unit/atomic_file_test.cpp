// Every file the program replaces goes through one writer. Each row drives
// one of its users; a write that fails midway (a file-size limit in a forked
// child stands in for a full disk) must leave the old file, whole, and nothing
// beside it.
#include "util/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "api/session.hpp"
#include "config/context.hpp"
#include "registry/configure_docker.hpp"
#include "support/process.hpp"
#include "support/scoped_state.hpp"
#include "upgrade/install.hpp"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

struct WriterCase {
    std::string name;
    fs::path target;  // below the temporary HOME
    std::function<bool(const std::string& content)> write;
    mode_t new_file_mode;  // after the umask of 022 the test sets
};

std::vector<WriterCase> writer_cases() {
    return {
        {"stored login", ".config/quarn/credentials.json",
         [](const std::string& content) {
             return save_credentials({"https://api.test", "ada", content, "r"}).ok();
         },
         0600},
        {"saved project", ".config/quarn/context.json",
         [](const std::string& content) { return save_context(content).ok(); }, 0644},
        {"docker configuration", ".docker/config.json",
         [](const std::string& content) {
             const fs::path path = fs::path(std::getenv("HOME")) / ".docker/config.json";
             return write_docker_config(path, {json{{"credHelpers", {{content, "quarn"}}}}, {}})
                 .ok();
         },
         0600},
        {"upgraded executable", "bin/quarn",
         [](const std::string& content) {
             return install_binary(fs::path(std::getenv("HOME")) / "bin/quarn", content).ok();
         },
         0755},
    };
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class AtomicWriters : public testing::Test {
protected:
    AtomicWriters() : m_home_env("HOME", m_home.path().string()) {
        fs::create_directories(m_home / "bin");
        fs::create_directories(m_home / ".docker");
        m_old_umask = ::umask(022);
    }
    ~AtomicWriters() override { ::umask(m_old_umask); }

    TempDir m_home;
    test::ScopedEnv m_home_env;
    mode_t m_old_umask = 0;
};

TEST_F(AtomicWriters, NewFilesGetTheirModeAndNothingElseIsLeft) {
    for (const WriterCase& c : writer_cases()) {
        SCOPED_TRACE(c.name);
        const fs::path target = m_home / c.target;
        fs::create_directories(target.parent_path());
        std::set<std::string> expected = names_in(target.parent_path());
        expected.insert(target.filename().string());
        ASSERT_TRUE(c.write("first"));
        EXPECT_EQ(mode_of(target), c.new_file_mode);
        EXPECT_EQ(names_in(target.parent_path()), expected);
    }
}

TEST_F(AtomicWriters, AFailedWriteLeavesTheOldFileWholeAndNoTemporary) {
    const std::string large(64 * 1024, 'x');
    for (const WriterCase& c : writer_cases()) {
        SCOPED_TRACE(c.name);
        const fs::path target = m_home / c.target;
        ASSERT_TRUE(c.write("old"));
        const std::string before = read_file(target);
        const mode_t mode = mode_of(target);
        const std::set<std::string> names = names_in(target.parent_path());

        EXPECT_FALSE(test::run_on_full_disk(16, [&] { return c.write(large); }))
            << "a lost write is reported";
        EXPECT_EQ(read_file(target), before);
        EXPECT_EQ(mode_of(target), mode);
        EXPECT_EQ(names_in(target.parent_path()), names);
    }
}

// Interrupted while it replaces a file, the process first puts the file in
// place: no temporary file (the stored login's holds the tokens) outlives it,
// and the target is the old file or the new one, whole.
TEST(ReplaceFile, AnInterruptWaitsUntilTheFileIsInPlace) {
    TempDir dir;
    const fs::path target = dir / "credentials.json";
    const fs::path temp = dir / "credentials.tmp";
    test::write_file(target, "old");
    const std::string bytes(64u << 20, 'n');
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)replace_file(target, bytes, ReplaceOptions{.temp_name = "credentials.tmp"});
        ::_exit(0);
    }
    int status = 0;
    bool ended = false;
    while (!fs::exists(temp) && !ended) ended = ::waitpid(child, &status, WNOHANG) == child;
    if (!ended) {
        ::kill(child, SIGTERM);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    EXPECT_FALSE(fs::exists(temp));
    const auto size = fs::file_size(target);
    EXPECT_TRUE(size == 3 || size == bytes.size()) << size;
}

TEST(ReplaceFile, ExistingModeKeptWhenAsked) {
    TempDir dir;
    const fs::path target = dir / "config.json";
    test::write_file(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ReplaceOptions options;
    options.mode = 0600;
    options.exact_mode = true;
    options.keep_existing_mode = true;
    ASSERT_TRUE(replace_file(target, "new", options));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), 0640u);
}

TEST(ReplaceFile, PlantedLinkAtTheTemporaryNameIsNeitherFollowedNorKept) {
    TempDir dir;
    test::write_file(dir / "precious", "keep me");
    fs::create_symlink(dir / "precious", dir / "temp");
    ReplaceOptions options;
    options.temp_name = "temp";
    ASSERT_TRUE(replace_file(dir / "target", "new", options));
    EXPECT_EQ(read_file(dir / "precious"), "keep me");
    EXPECT_EQ(read_file(dir / "target"), "new");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "temp")));
}

// A folder one may write into but not list (mode 0300) cannot be opened to
// flush it; the file is replaced all the same and the write is a success.
TEST(ReplaceFile, AFolderThatCannotBeListedStillTakesTheFile) {
    TempDir dir;
    const fs::path folder = dir / "drop";
    fs::create_directory(folder);
    // Root lists any folder: the write then runs as nobody, in a child.
    const uid_t nobody = 65534;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
        ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(2);
        ::_exit(replace_file(folder / "context.json", "new", {}) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(folder.c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the replaced file is reported as a success";
    EXPECT_EQ(read_file(folder / "context.json"), "new");
}

}  // namespace
}  // namespace quarn
