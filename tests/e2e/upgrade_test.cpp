// upgrade through a copy of the built binary in the test's own folder (never
// the build's own executable), against a fake serving the version endpoint and
// a published build with its checksum file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_platform/fake_platform.hpp"
#include "support/process.hpp"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

#if defined(__x86_64__)
// The asset name follows the architecture the tests are built for. build_path and the checksum
// path are both built from it.
constexpr const char* k_asset = "quarn-x86_64-unknown-linux-gnu";
#else
constexpr const char* k_asset = "quarn-aarch64-unknown-linux-gnu";
#endif

// A stand-in for the new build that shows it runs once installed.
constexpr const char* k_new_build = "#!/bin/sh\necho new quarn build\n";
// Hex digest of k_new_build's bytes, served as its published checksum. It must change whenever
// k_new_build does, or the install test fails.
constexpr const char* k_new_build_sha256 =
    "babbf97d4db08424b3d7851751f2e1352d65ed3d40d96aee0e2b36a2a324e3dc";

// Each test gets a fresh folder whose bin holds a copy of the built binary, so an upgrade replaces
// the copy. m_original keeps the copy's bytes for expect_untouched.
class Upgrade : public testing::Test {
protected:
    Upgrade() {
        fs::create_directories(bin());
        fs::copy_file(QUARN_BINARY, quarn());
        m_original = read_file(quarn());
    }

    fs::path bin() const { return m_dir / "bin"; }
    fs::path quarn() const { return bin() / "quarn"; }
    fs::path helper() const { return bin() / "docker-credential-quarn"; }
    // Version v0.3.0 gives /pkg/v0.3.0/ followed by k_asset, and the checksum lives at the same
    // path plus .sha256. The version is used exactly as written.
    std::string build_path(const std::string& version) const {
        return "/pkg/" + version + "/" + k_asset;
    }

    // Served as text exactly as given, so tests can add whitespace or a leading v.
    void publish(const std::string& latest) {
        m_fake.on("GET", "/cli/version", Reply::text(200, latest));
    }
    void serve_build(const std::string& version, const std::string& checksum_file,
                     const std::string& bytes = k_new_build) {
        m_fake.on("GET", build_path(version) + ".sha256", Reply::text(200, checksum_file));
        m_fake.on("GET", build_path(version), Reply::text(200, bytes));
    }
    std::size_t package_requests() const {
        std::size_t count = 0;
        // Adding the bool counts one for each recorded request whose path is under /pkg/.
        for (const auto& request : m_fake.requests()) count += request.path.starts_with("/pkg/");
        return count;
    }

    ProcessResult upgrade(std::vector<std::string> args) { return run_process(spec(args)); }
    // Every run is "upgrade" plus args, with HOME in the test folder and both bases pointing at
    // the fake. The doubled slash in the CLI base must still lead to /cli/version, as the first
    // test's request list checks.
    ProcessSpec spec(std::vector<std::string> args) {
        ProcessSpec spec;
        spec.program = quarn().string();
        spec.args = std::move(args);
        spec.args.insert(spec.args.begin(), "upgrade");
        spec.env = base_env();
        spec.env["HOME"] = m_dir.path().string();
        // Trailing slashes make no difference to the URLs.
        spec.env["QUARN_CLI_BASE"] = m_fake.base_url() + "/cli//";
        spec.env["QUARN_PKG_BASE"] = m_fake.base_url() + "/pkg/";
        // Only the unwritable-folder test sets this, after handing the folder to the unprivileged
        // user.
        if (m_unprivileged) {
            spec.unprivileged = true;
            spec.cwd = m_dir.path();
        }
        return spec;
    }
    std::vector<std::string> bin_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(bin())) {
            names.push_back(entry.path().filename().string());
        }
        // Sorted so comparisons do not depend on directory order.
        std::sort(names.begin(), names.end());
        return names;
    }
    // A failed run must leave the binary's bytes unchanged and quarn alone in bin, with no
    // temporary file or helper beside it.
    void expect_untouched() const {
        EXPECT_EQ(read_file(quarn()), m_original);
        EXPECT_EQ(bin_entries(), std::vector<std::string>{"quarn"});
    }

    TempDir m_dir;
    FakePlatform m_fake;
    std::string m_original;
    // The runs are as nobody when the tests run as root (see ProcessSpec).
    bool m_unprivileged = false;
};

// The checksum file is upper-case hex followed by the asset name, and it must still verify. The
// helper exists as a regular file, so it is overwritten with the new build too.
TEST_F(Upgrade, InstallsANewerVerifiedBuildAndTheHelperCopy) {
    publish("v0.3.0\n");
    // Capital letters and the file name after the digest, as sha256sum writes it.
    std::string upper = k_new_build_sha256;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    serve_build("v0.3.0", upper + "  " + k_asset + "\n");
    write_file(helper(), "an old copy of quarn");

    const ProcessResult r = upgrade({});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "downloading quarn v0.3.0 (" + std::string(k_asset) +
                         ") ...\nquarn 0.2.2 -> v0.3.0  (" + quarn().string() +
                         ")\nrefreshed credential helper: " + helper().string() + "\n");
    EXPECT_EQ(read_file(quarn()), k_new_build);
    EXPECT_EQ(read_file(helper()), k_new_build);
    // The installed file must be mode 0755 once every bit outside perms::all is masked off.
    EXPECT_EQ(fs::status(quarn()).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(bin_entries(), (std::vector<std::string>{"docker-credential-quarn", "quarn"}));

    // The checksum is fetched and judged before the build is asked for.
    const auto requests = m_fake.requests();
    // There must be exactly three requests, in the order version, checksum, build, and none may
    // send an authorization header.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/cli/version");
    EXPECT_EQ(requests[1].path, build_path("v0.3.0") + ".sha256");
    EXPECT_EQ(requests[2].path, build_path("v0.3.0"));
    for (const auto& request : requests) EXPECT_FALSE(request.header("authorization"));

    // Running the installed file with no arguments shows that the new bytes execute.
    ProcessSpec run_new;
    run_new.program = quarn().string();
    run_new.env = base_env();
    EXPECT_EQ(run_process(run_new).out, "new quarn build\n");
}

// A script or a log file reading quarn's output through a pipe sees what is
// being downloaded while it downloads, and keeps the line if it is stopped.
TEST_F(Upgrade, TheDownloadLineReachesAPipeBeforeTheDownloadEnds) {
    publish("v0.3.0\n");
    serve_build("v0.3.0", std::string(k_new_build_sha256) + "\n");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Registers the build route again with a handler that blocks until released or until 20
    // seconds pass. If the CLI held stdout in a buffer while piped, the line would arrive only
    // after the download, and the read below would give up while the handler still waits.
    m_fake.on("GET", build_path("v0.3.0"), [released](const RecordedRequest&) {
        released.wait_for(std::chrono::seconds(20));
        return Reply::text(200, k_new_build);
    });

    SpawnedProcess running(spec({}));
    const std::string line = "downloading quarn v0.3.0 (" + std::string(k_asset) + ") ...\n";
    const std::string shown = running.read_stdout_until(line, 10'000);
    // Released only after the line was read, so the download cannot finish before the line is
    // seen.
    release.set_value();
    const ProcessResult r = running.finish();
    EXPECT_EQ(shown, line);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(quarn()), k_new_build);
}

// The helper is a symlink to quarn, so it gets the new bytes through the link. The run reports
// credentialHelper as null and leaves the link in place.
TEST_F(Upgrade, JsonResultAndALinkedHelperLeftAlone) {
    fs::create_symlink("quarn", helper());
    const ProcessResult r = [&] {
        ProcessSpec spec;
        serve_build("0.3.0", std::string(k_new_build_sha256) + "\n");
        spec.program = quarn().string();
        // The --version value must be trimmed and lose both leading v's: the build is fetched
        // under /pkg/0.3.0 and latest reports 0.3.0.
        spec.args = {"--json", "upgrade", "--version", " vv0.3.0 "};
        spec.env = base_env();
        // This run names its version and points only the package base at the fake, with no
        // trailing slash.
        spec.env["QUARN_PKG_BASE"] = m_fake.base_url() + "/pkg";
        return run_process(spec);
    }();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, R"({"command":"upgrade","data":{"changed":true,"credentialHelper":null,)"
                     R"("current":"0.2.2","latest":"0.3.0","path":")" +
                         quarn().string() + "\"},\"ok\":true}\n");
    EXPECT_TRUE(fs::is_symlink(helper()));
    EXPECT_EQ(read_file(quarn()), k_new_build);
}

TEST_F(Upgrade, ChecksumMismatchReplacesNothing) {
    publish("0.3.0");
    // The published digest is 64 'a's while the served bytes differ. The error must quote the
    // wanted digest and the digest of the served bytes.
    serve_build("0.3.0", std::string(64, 'a'), "#!/bin/sh\necho tampered\n");
    write_file(helper(), "an old copy of quarn");

    const ProcessResult r = upgrade({});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.err, "error: checksum mismatch for " + std::string(k_asset) + " (want " +
                         std::string(64, 'a') +
                         ", got 7e40d73947def685849713b029b6c69910b8c1f18b0496f268e5042300232eee"
                         ") — refusing to install\n");
    EXPECT_EQ(read_file(helper()), "an old copy of quarn");
    // The helper is removed so that expect_untouched, which wants quarn alone in bin, can check
    // the rest.
    fs::remove(helper());
    expect_untouched();
}

TEST_F(Upgrade, ChecksumThatIsNoSha256StopsBeforeTheDownload) {
    publish("0.3.0");
    // 63 hex digits are one short of a sha256, so the run stops after the checksum and asks for no
    // build, even with --force.
    serve_build("0.3.0", std::string(63, 'a') + "\n");
    const ProcessResult r = upgrade({"--force"});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.err,
              "error: published checksum for " + std::string(k_asset) + " is not a sha256\n");
    EXPECT_TRUE(m_fake.requests_to("GET", build_path("0.3.0")).empty());
    expect_untouched();
}

TEST_F(Upgrade, MissingBuildIsANetworkFailure) {
    publish("0.3.0");
    // No build is served and the checksum is fetched first, so the 404 error names the .sha256
    // URL.
    const ProcessResult r = upgrade({});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.err, "error: download failed (" + m_fake.base_url() + build_path("0.3.0") +
                         ".sha256): HTTP 404 Not Found\n");
    expect_untouched();
}

// What is decided without downloading anything: each case's endpoint answer,
// arguments, printed line and result.
struct Decision {
    // One row of the table below: a trace name, the version endpoint's text, the arguments after
    // upgrade, the expected human line and the expected --json data.
    const char* name;
    const char* published;
    std::vector<std::string> args;
    const char* line;
    json data;
};

TEST_F(Upgrade, DecisionsThatDownloadNothing) {
    // In these cases, --check with --force only reports, and the unparsable name "nightly" is
    // reported as not newer. A named v0.2.2 matches the current version although 0.3.0 is
    // published. A published v0.2.2 is not taken as equal to 0.2.2 and is refused as a downgrade,
    // while leading whitespace and a trailing newline are ignored.
    const std::vector<Decision> cases = {
        {"check, newer",
         "0.3.0",
         {"--check"},
         "quarn 0.2.2 — 0.3.0 is available (run: quarn upgrade)",
         {{"current", "0.2.2"}, {"latest", "0.3.0"}, {"upgradeAvailable", true}}},
        {"check, same",
         "0.2.2\n",
         {"--check", "--force"},
         "quarn 0.2.2 — up to date",
         {{"current", "0.2.2"}, {"latest", "0.2.2"}, {"upgradeAvailable", false}}},
        {"check, named",
         "0.2.2",
         {"--check", "--version", "9.0.0"},
         "quarn 0.2.2 — 9.0.0 is available (run: quarn upgrade)",
         {{"current", "0.2.2"}, {"latest", "9.0.0"}, {"upgradeAvailable", true}}},
        {"check, unparsable name",
         "0.2.2",
         {"--check", "--version", "nightly"},
         "quarn 0.2.2 — up to date",
         {{"current", "0.2.2"}, {"latest", "nightly"}, {"upgradeAvailable", false}}},
        {"already current",
         " 0.2.2\n",
         {},
         "quarn 0.2.2 — already up to date",
         {{"changed", false}, {"current", "0.2.2"}, {"latest", "0.2.2"}}},
        {"named current",
         "0.3.0",
         {"--version", "v0.2.2"},
         "quarn 0.2.2 — already up to date",
         {{"changed", false}, {"current", "0.2.2"}, {"latest", "0.2.2"}}},
        {"older published",
         "0.1.9",
         {},
         "quarn 0.2.2 is newer than the published 0.1.9 — not downgrading (use --force, or "
         "--version 0.1.9)",
         {{"changed", false}, {"current", "0.2.2"}, {"latest", "0.1.9"}}},
        {"same, written differently",
         "v0.2.2",
         {},
         "quarn 0.2.2 is newer than the published v0.2.2 — not downgrading (use --force, or "
         "--version v0.2.2)",
         {{"changed", false}, {"current", "0.2.2"}, {"latest", "v0.2.2"}}},
    };
    for (const Decision& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.published);
        ProcessResult r = upgrade(c.args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.line) + "\n");

        // This run sets only the CLI base, with no trailing slash and no HOME.
        r = [&] {  // --json goes before the command
            std::vector<std::string> args = {"--json", "upgrade"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            ProcessSpec s;
            s.program = quarn().string();
            s.args = args;
            s.env = base_env();
            s.env["QUARN_CLI_BASE"] = m_fake.base_url() + "/cli";
            return run_process(s);
        }();
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(json::parse(r.out)["data"], c.data);
    }
    // No case in the table may request anything under /pkg/.
    EXPECT_EQ(package_requests(), 0u);
    expect_untouched();
}

TEST_F(Upgrade, OlderPublishedBuildWithForceIsInstalled) {
    publish("0.1.9");
    // The checksum file here is a bare digest with no newline and no file name.
    serve_build("0.1.9", k_new_build_sha256);
    const ProcessResult r = upgrade({"--force"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(quarn()), k_new_build);
}

TEST_F(Upgrade, VersionEndpointFailures) {
    // A failing status is reported with the endpoint URL and the reason phrase.
    m_fake.on("GET", "/cli/version", Reply::text(503, "down"));
    ProcessResult r = upgrade({"--check"});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.err, "error: " + m_fake.base_url() +
                         "/cli/version returned HTTP 503 Service Unavailable\n");

    // 0.3 lacks a patch number, so it is not a semver.
    publish("0.3");
    r = upgrade({});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.err,
              "error: " + m_fake.base_url() + "/cli/version did not return a semver (got 0.3)\n");

    // Leading whitespace is dropped and the quoted text is cut to 40 characters: <html> (6),
    // ünïcödé (7), " characters" (11), " count," (7), " not" (4) and " byte" (5). A cut at 40
    // bytes would stop earlier, because each accented letter takes two bytes in UTF-8.
    publish("  <html>ünïcödé characters count, not bytes: 0123456789 and more\n");
    r = upgrade({});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.err,
              "error: " + m_fake.base_url() +
                  "/cli/version did not return a semver (got <html>ünïcödé characters count, "
                  "not byte)\n");
    EXPECT_EQ(package_requests(), 0u);
    expect_untouched();
}

TEST_F(Upgrade, UnreachableEndpointIsANetworkFailure) {
    ProcessSpec spec;
    spec.program = quarn().string();
    spec.args = {"--json", "upgrade", "--check"};
    spec.env = base_env();
    // The CLI base points at a loopback port where the run is expected to fail to connect. The
    // message shows that /version is appended to the base. Only the prefix is checked, since the
    // connection error text follows it.
    spec.env["QUARN_CLI_BASE"] = "http://127.0.0.1:1";
    const ProcessResult r = run_process(spec);
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_TRUE(r.err.find(R"("message":"could not reach http://127.0.0.1:1/version: )") !=
                std::string::npos)
        << r.err;
}

// Root writes to any folder: the upgrade then runs as nobody, whose folder
// (and copy of the binary) the test's folder becomes.
TEST_F(Upgrade, UnwritableFolderKeepsTheOldBinaryAndGivesTheHint) {
    publish("0.3.0");
    serve_build("0.3.0", k_new_build_sha256);
    give_to_unprivileged(m_dir.path());
    m_unprivileged = true;
    // bin becomes read-only for the unprivileged user. It is restored right after the run, so
    // later steps can write to it again.
    fs::permissions(bin(), fs::perms(0555));
    const ProcessResult r = upgrade({});
    fs::permissions(bin(), fs::perms(0755));
    EXPECT_EQ(r.exit_code, 1);
    // The error names a file with the .quarn-upgrade- prefix inside bin, so the run tries to write
    // the new build beside the binary.
    EXPECT_TRUE(
        r.err.starts_with("error: could not write to " + (bin() / ".quarn-upgrade-").string()))
        << r.err;
    EXPECT_TRUE(r.err.ends_with("\n  If " + bin().string() +
                                " is not writable by you, re-run with sudo or reinstall with: curl "
                                "-fsSL https://get.quarn.dev | sh\n"))
        << r.err;
    expect_untouched();
}

}  // namespace
}  // namespace quarn::test
