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

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// The names in `folder`, but for the lock file of the stored login's folder,
// which stays there by design (see LockFolder below).
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() == k_lock_file_name) continue;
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

// Dotfile managers link the files the program replaces: the file a link
// names is the one to replace, so that the link stays.
TEST(ReplaceFile, WriteTargetFollowsALinkToAFileThatExists) {
    TempDir dir;
    test::write_file(dir / "dotfiles" / "real.json", "old");
    fs::create_directories(dir / "home");
    fs::create_symlink("../dotfiles/real.json", dir / "home" / "context.json");
    const fs::path target = write_target(dir / "home" / "context.json");
    EXPECT_EQ(target, fs::canonical(dir / "dotfiles" / "real.json"));
    EXPECT_EQ(write_target(dir / "dotfiles" / "real.json"), dir / "dotfiles" / "real.json");
    EXPECT_EQ(write_target(dir / "missing.json"), dir / "missing.json");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_EQ(write_target(dir / "dangling"), dir / "dangling");
}

// --- the lock of a folder ---

using Clock = std::chrono::steady_clock;

TEST(LockFolder, OneHolderAtATimeThroughAPrivateFile) {
    TempDir dir;
    const mode_t old_umask = ::umask(0);
    const FolderLock first = lock_folder(dir.path());
    ::umask(old_umask);
    ASSERT_TRUE(first.held());
    EXPECT_EQ(mode_of(dir / std::string(k_lock_file_name)), 0600u);

    const auto start = Clock::now();
    const FolderLock second = lock_folder(dir.path(), std::chrono::milliseconds(300));
    const auto waited = Clock::now() - start;
    EXPECT_EQ(second.outcome(), FolderLock::Outcome::not_held);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(3)) << "the deadline was not kept";
}

TEST(LockFolder, AWaiterTakesTheLockOnceItIsLetGo) {
    TempDir dir;
    std::promise<bool> taken;
    std::thread holder([&] {
        const FolderLock first = lock_folder(dir.path());
        taken.set_value(first.held());
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    });
    if (!taken.get_future().get()) {
        holder.join();
        FAIL() << "the first lock was not taken";
    }
    const auto start = Clock::now();
    const FolderLock second = lock_folder(dir.path());
    const auto waited = Clock::now() - start;
    holder.join();
    EXPECT_TRUE(second.held());
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_LT(waited, std::chrono::seconds(2));
}

TEST(LockFolder, AMissingFolderIsToldApartAndNotMade) {
    TempDir dir;
    EXPECT_EQ(lock_folder(dir / "missing").outcome(), FolderLock::Outcome::folder_missing);
    EXPECT_EQ(lock_folder(dir / "missing" / "deeper").outcome(),
              FolderLock::Outcome::folder_missing);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    test::write_file(dir / "file", "");
    EXPECT_EQ(lock_folder(dir / "file").outcome(), FolderLock::Outcome::not_held);
}

// Whatever stands under the lock file's name without being the user's own
// regular file is neither followed, nor written, nor waited for.
TEST(LockFolder, APlantedLockFileIsNeitherFollowedNorWaitedFor) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& lock_file, const fs::path& aside)> plant;
        bool needs_root = false;
    };
    const std::vector<Case> cases = {
        {"a link to nothing", [](const fs::path& lock_file,
                                 const fs::path& aside) { fs::create_symlink(aside, lock_file); }},
        {"a link to a file",
         [](const fs::path& lock_file, const fs::path& aside) {
             test::write_file(aside, "keep");
             fs::create_symlink(aside, lock_file);
         }},
        {"a named pipe", [](const fs::path& lock_file,
                            const fs::path&) { ASSERT_EQ(::mkfifo(lock_file.c_str(), 0600), 0); }},
        {"a folder",
         [](const fs::path& lock_file, const fs::path&) { fs::create_directory(lock_file); }},
        {"another user's file",
         [](const fs::path& lock_file, const fs::path&) {
             test::write_file(lock_file, "");
             ASSERT_EQ(::chown(lock_file.c_str(), test::k_unprivileged_id, test::k_unprivileged_id),
                       0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && !test::running_as_root()) continue;
        TempDir dir;
        const fs::path lock_file = dir / std::string(k_lock_file_name);
        const fs::path aside = dir / "aside";
        c.plant(lock_file, aside);
        const std::string before = fs::exists(aside) ? read_file(aside) : "";
        const auto start = Clock::now();
        EXPECT_EQ(lock_folder(dir.path()).outcome(), FolderLock::Outcome::not_held);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
        if (before.empty()) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(aside)));
        } else {
            EXPECT_EQ(read_file(aside), before);
        }
    }
}

// A folder one may write into but not list (mode 0300) cannot be opened, and
// so cannot be locked itself; its lock file can.
TEST(LockFolder, AFolderThatCannotBeListedIsLockedAllTheSame) {
    TempDir dir;
    const fs::path folder = dir / "drop";
    fs::create_directory(folder);
    test::give_to_unprivileged(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);
    const std::string outcome = test::run_unprivileged(
        [&] { return lock_folder(folder).held() ? std::string("held") : std::string("not held"); });
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(outcome, "held");
}

}  // namespace
}  // namespace quarn
