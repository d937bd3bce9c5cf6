// configure-docker run from a copy of the binary in the test's own folder, so
// the helper link lands there and not beside the build's executable.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "util/atomic_file.hpp"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;

// Each test gets one temporary folder holding a home and a bin. The binary is copied into bin, so
// configure-docker places its helper link beside that copy.
class ConfigureDocker : public testing::Test {
protected:
    ConfigureDocker() {
        fs::create_directories(home());
        fs::create_directories(bin());
        // copy_file fails if the target exists, which cannot happen here because each test
        // constructs the fixture in a fresh TempDir.
        fs::copy_file(QUARN_BINARY, bin() / "quarn");
    }

    fs::path home() const { return m_dir / "home"; }
    fs::path bin() const { return m_dir / "bin"; }
    fs::path config() const { return home() / ".docker" / "config.json"; }
    fs::path shim() const { return bin() / "docker-credential-quarn"; }

    // Runs the copied binary. Passing with_home false keeps HOME only as base_env has it, and the
    // test that expects "HOME not set" relies on base_env carrying none.
    ProcessResult configure(std::vector<std::string> args, bool with_home = true) {
        ProcessSpec spec;
        spec.program = (bin() / "quarn").string();
        spec.args = std::move(args);
        spec.env = base_env();
        if (with_home) spec.env["HOME"] = home().string();
        return run_process(spec);
    }

    TempDir m_dir;
};

// The link target is the bare name "quarn", so it resolves inside bin wherever that folder lives.
// The config is written two-space indented, with no final newline.
TEST_F(ConfigureDocker, FreshHomeGetsTheEntryAndTheLink) {
    const ProcessResult r = configure({"configure-docker", "--registry", "reg.example"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "✓ Configured docker/podman to use the quarn credential helper for reg.example.\n"
              "  helper: " +
                  shim().string() + "\n");
    EXPECT_EQ(read_file(config()),
              "{\n  \"credHelpers\": {\n    \"reg.example\": \"quarn\"\n  }\n}");
    EXPECT_EQ(fs::read_symlink(shim()), fs::path("quarn"));
}

TEST_F(ConfigureDocker, JsonResultAndEveryOtherMemberKept) {
    fs::create_directories(home() / ".docker");
    // The existing members must survive. They include a credential store, other helpers, an
    // integer too large for 64 bits and a decimal with a trailing zero. The expected output
    // re-sorts keys and reindents, but every value keeps its exact digits.
    write_file(config(), R"({"credsStore":"desktop","auths":{"ghcr.io":{"auth":"eDp5"}},)"
                         R"("credHelpers":{"gcr.io":"gcloud"},)"
                         R"("big":12345678901234567890123,"ratio":1.10})");
    // A regular file already sitting at the shim path, which the run must turn into a symlink.
    write_file(shim(), "an old copy");
    const ProcessResult r = configure({"--json", "configure-docker", "--registry", "r.example"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, R"({"command":"configure-docker","data":{"config":")" + config().string() +
                         R"(","helper":"quarn","registry":"r.example","shim":")" + shim().string() +
                         R"("},"ok":true})"
                         "\n");
    EXPECT_EQ(read_file(config()),
              "{\n  \"auths\": {\n    \"ghcr.io\": {\n      \"auth\": \"eDp5\"\n    }\n  },\n"
              "  \"big\": 12345678901234567890123,\n"
              "  \"credHelpers\": {\n    \"gcr.io\": \"gcloud\",\n    \"r.example\": \"quarn\"\n"
              "  },\n  \"credsStore\": \"desktop\",\n  \"ratio\": 1.10\n}");
    EXPECT_TRUE(fs::is_symlink(shim()));
}

TEST_F(ConfigureDocker, MissingLinkIsReportedButTheEntryStays) {
    // A non-empty folder at the shim path makes creating the link fail. The credHelpers entry is
    // still written and the exit code stays 0.
    fs::create_directories(shim() / "blocked");
    ProcessResult r = configure({"configure-docker", "--registry", "reg.example"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "✓ Configured credHelpers for reg.example, but could not create the "
              "docker-credential-quarn shim (Is a directory (os error 21)).\n"
              "  Create it by hand next to quarn: ln -s quarn docker-credential-quarn\n");
    EXPECT_NE(read_file(config()).find("\"reg.example\": \"quarn\""), std::string::npos);

    // A second run finds the same folder in the way, and JSON mode reports the missing link as a
    // null shim.
    r = configure({"--json", "configure-docker", "--registry", "reg.example"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(R"("shim":null)"), std::string::npos) << r.out;
}

// A config whose top level is an array is refused with exit 1. The file stays byte for byte as it
// was, and no link is made, so the link step comes only after the config is accepted.
TEST_F(ConfigureDocker, ConfigThatIsNoObjectIsLeftUntouched) {
    fs::create_directories(home() / ".docker");
    write_file(config(), "[\"not\", \"an object\"]\n");
    const ProcessResult r = configure({"configure-docker", "--registry", "reg.example"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + config().string() +
                         " does not hold a JSON object; it was left unchanged — fix or move it, "
                         "then run `quarn configure-docker` again\n");
    EXPECT_EQ(read_file(config()), "[\"not\", \"an object\"]\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(shim())));
}

// Each run holds the lock from its read to its rename, so none of them writes
// back a file that lacks another run's registry.
TEST_F(ConfigureDocker, EightRunsAtOnceKeepAllEightRegistries) {
    // The binary's path becomes $0 for the script. Eight runs start in the background with
    // registries r1 through r8, and wait lets sh exit only after all of them finish.
    ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c",
                 "for i in 1 2 3 4 5 6 7 8; do \"$0\" configure-docker --registry r$i.example "
                 ">/dev/null & done; wait",
                 (bin() / "quarn").string()};
    spec.env = base_env();
    spec.env["HOME"] = home().string();
    const ProcessResult r = run_process(spec);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string text = read_file(config());
    for (int i = 1; i <= 8; ++i) {
        const std::string entry = "\"r" + std::to_string(i) + ".example\": \"quarn\"";
        EXPECT_NE(text.find(entry), std::string::npos) << entry << " missing from\n" << text;
    }
    // Whatever the order of the runs, the final file has mode 0600: read and write for its owner
    // only.
    EXPECT_EQ(fs::status(config()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// The ways the lock on ~/.docker cannot be had in the field. None may stop
// the command, nor hold it up past the lock's deadline: the entry is written
// without the lock, as before there was one. `arrange` readies the world
// (~/.docker exists) and the run, and returns what must live while it runs.
struct DockerLockFault {
    const char* name;
    std::function<std::shared_ptr<void>(const fs::path& base, const fs::path& folder,
                                        ProcessSpec& spec)>
        arrange;
    // Faults marked this way are skipped when the test does not run as root.
    bool needs_root = false;  // only root can make it
};

TEST_F(ConfigureDocker, ALockThatCannotBeHadNeverStopsIt) {
    const std::vector<DockerLockFault> faults = {
        // `flock -x ~/.docker sleep 600` as another user (as the test's own
        // user when it is no root: the folder is as open to it).
        {"another user holds a lock on the folder",
         [](const fs::path& base, const fs::path& folder, ProcessSpec&) -> std::shared_ptr<void> {
             // The holder keeps the lock on the folder until the returned pointer is released
             // after the run; held() confirms the lock was actually taken.
             open_to_other_users(base, folder);
             auto holder = std::make_shared<LockHolder>(folder, true);
             EXPECT_TRUE(holder->held());
             return holder;
         }},
        {"a file system without locks (ENOLCK)",
         [](const fs::path&, const fs::path&, ProcessSpec& spec) -> std::shared_ptr<void> {
             // The preloaded library named by this constant makes the lock call fail as in the
             // label, without needing such a file system.
             spec.env["LD_PRELOAD"] = QUARN_PRELOAD_FLOCK_ENOLCK;
             return nullptr;
         }},
        {"an NFS home (EBADF for an exclusive lock on a read-only descriptor)",
         [](const fs::path&, const fs::path&, ProcessSpec& spec) -> std::shared_ptr<void> {
             spec.env["LD_PRELOAD"] = QUARN_PRELOAD_FLOCK_NFS;
             return nullptr;
         }},
        {"a folder one may write into but not list (0300)",
         [](const fs::path& base, const fs::path& folder,
            ProcessSpec& spec) -> std::shared_ptr<void> {
             // The run is made as an unprivileged user, on a folder it may enter and write into
             // but not list. The deleter restores 0700 so the checks and cleanup can read the
             // folder again.
             give_to_unprivileged(base);
             spec.unprivileged = true;
             fs::permissions(folder, fs::perms(0300));
             // Put back for the checks and the removal of the test's folder.
             return std::shared_ptr<void>(
                 nullptr, [folder](void*) { fs::permissions(folder, fs::perms(0700)); });
         }},
        {"a link planted as the lock file",
         [](const fs::path& base, const fs::path& folder, ProcessSpec&) -> std::shared_ptr<void> {
             const fs::path aim = base / "aim";
             // Puts a symlink at the lock file's name, aiming at a path that does not exist. The
             // deleter checks that the aim was never created, which would show the run followed
             // the link.
             fs::create_symlink(aim, folder / k_lock_file_name);
             return std::shared_ptr<void>(nullptr, [aim](void*) {
                 EXPECT_FALSE(fs::exists(fs::symlink_status(aim))) << "the link was followed";
             });
         }},
        {"another user's lock file, held",
         [](const fs::path& base, const fs::path& folder, ProcessSpec&) -> std::shared_ptr<void> {
             // The lock file is made, set to 0600 and handed to the unprivileged user, then held.
             // Handing over ownership is why this fault needs root.
             const fs::path file = folder / k_lock_file_name;
             write_file(file, "");
             fs::permissions(file, fs::perms(0600));
             give_to_unprivileged(file);
             open_to_other_users(base, folder);
             auto holder = std::make_shared<LockHolder>(file, true);
             EXPECT_TRUE(holder->held());
             return holder;
         },
         true},
    };
    // Each fault gets a fresh base, home and binary copy, so no fault's leftovers reach the next
    // one.
    for (const DockerLockFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        if (fault.needs_root && !running_as_root()) continue;
        TempDir base;
        const fs::path home = base / "home";
        const fs::path folder = home / ".docker";
        fs::create_directories(folder);
        fs::create_directories(base / "bin");
        fs::copy_file(QUARN_BINARY, base / "bin" / "quarn");
        ProcessSpec spec;
        spec.program = (base / "bin" / "quarn").string();
        spec.args = {"configure-docker", "--registry", "reg.example"};
        spec.env = base_env();
        spec.env["HOME"] = home.string();
        spec.cwd = home;
        spec.timeout_secs = 30;
        {
            // arranged lives only in this inner block. Its cleanup therefore runs before the
            // config is read below, so any restored permissions are back in place for that read.
            const std::shared_ptr<void> arranged = fault.arrange(base.path(), folder, spec);
            const auto start = std::chrono::steady_clock::now();
            const ProcessResult r = run_process(spec);
            // The run must finish within k_lock_patience: a lock it cannot take may delay it only
            // up to that deadline.
            EXPECT_LT(std::chrono::steady_clock::now() - start, k_lock_patience)
                << "held up by the lock";
            EXPECT_EQ(r.exit_code, 0) << r.err;
        }
        // In every fault the entry is still written, as if there were no lock.
        EXPECT_EQ(read_file(folder / "config.json"),
                  "{\n  \"credHelpers\": {\n    \"reg.example\": \"quarn\"\n  }\n}");
    }
}

// Dotfile managers link the configuration: the file it names is replaced and
// the link stays.
TEST_F(ConfigureDocker, ALinkedConfigurationIsWrittenThroughTheLink) {
    fs::create_directories(home() / ".docker");
    const fs::path kept = m_dir / "dotfiles" / "docker.json";
    write_file(kept, R"({"auths":{}})");
    // config.json becomes a link to a file elsewhere. Afterwards it must still be a link, and the
    // linked file must hold the merged content.
    fs::create_symlink(kept, config());
    const ProcessResult r = configure({"configure-docker", "--registry", "reg.example"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(config())));
    EXPECT_EQ(read_file(kept),
              "{\n  \"auths\": {},\n  \"credHelpers\": {\n    \"reg.example\": \"quarn\"\n  }\n}");
}

TEST_F(ConfigureDocker, NoHomeIsAFailure) {
    // Without HOME the command fails with exit 1 and a failure-coded JSON envelope on stderr.
    const ProcessResult r = configure({"--json", "configure-docker", "--registry", "r"}, false);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(
        r.err,
        R"({"command":"configure-docker","error":{"code":"failure","message":"HOME not set"},"ok":false})"
        "\n");
}

}  // namespace
}  // namespace quarn::test
