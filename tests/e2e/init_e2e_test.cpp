// init and launch through the built binary: what they print, the exit codes
// and the exact file they leave behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/quarn_env.hpp"

namespace quarn::test {
namespace {

// Each run works inside m_dir/folder (default "svc"), created first; k_svc_web_file's app = "svc"
// shows the folder name becomes the default app name.
class InitCommand : public testing::Test {
protected:
    QuarnEnv m_env;
    TempDir m_dir;

    ProcessResult run(std::vector<std::string> args, const std::string& folder = "svc") {
        std::filesystem::create_directories(m_dir / folder);
        ProcessSpec spec = m_env.spec(std::move(args));
        spec.cwd = m_dir / folder;
        return run_process(spec);
    }
    // Reads app.toml back from the same folder that run used, so both must be given the same
    // folder.
    std::string written(const std::string& folder = "svc") {
        return read_file(m_dir / folder / "app.toml");
    }
};

// The file init writes with no options in folder svc: app named after the folder, kind web, port
// 8080, one replica, and the other sections present but empty.
constexpr const char* k_svc_web_file =
    "app = \"svc\"\nkind = \"web\"\n\n[deploy]\n\n[http]\nport = 8080\n\n[http.checks]\n\n[env]\n"
    "\n[scale]\nreplicas = 1\n\n[network]\n\n[cron]\n\n[static]\nspa = false\n";

TEST_F(InitCommand, HumanModePrintsOnlyTheConfirmation) {
    const ProcessResult result = run({"init"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "✓ Wrote app.toml for app 'svc'.\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(written(), k_svc_web_file);
}

// With --kind worker the [http] section and its port are left out, and --image lands under
// [deploy]; the envelope has sorted keys and ends with a newline.
TEST_F(InitCommand, JsonModePrintsOnlyTheEnvelope) {
    const ProcessResult result =
        run({"--json", "init", "--name", "my-api", "--image", "img:1", "--kind", "worker"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "{\"command\":\"init\",\"data\":{\"app\":\"my-api\",\"file\":\"app.toml\","
              "\"kind\":\"worker\"},\"ok\":true}\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(
        written(),
        "app = \"my-api\"\nkind = \"worker\"\n\n[deploy]\nimage = \"img:1\"\n\n[http.checks]\n"
        "\n[env]\n\n[scale]\nreplicas = 1\n\n[network]\n\n[cron]\n\n[static]\nspa = false\n");
}

// --project and -a given before init change nothing: the file matches the one written with no
// options.
TEST_F(InitCommand, GlobalOptionsPlayNoPart) {
    const ProcessResult result = run({"--project", "p", "-a", "other", "init"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(written(), k_svc_web_file);
}

// A conflict exits 5 in both modes, as a prefixed line or a "conflict" envelope on standard error,
// and the existing file keeps its content after both runs.
TEST_F(InitCommand, ExistingFileIsAConflict) {
    std::filesystem::create_directories(m_dir / "svc");
    write_file(m_dir / "svc" / "app.toml", "app = \"mine\"\n");
    const ProcessResult human = run({"init"});
    EXPECT_EQ(human.exit_code, 5);
    EXPECT_EQ(human.out, "");
    EXPECT_EQ(human.err, "error: app.toml already exists (edit it, or delete it to re-init)\n");
    const ProcessResult machine = run({"--json", "init"});
    EXPECT_EQ(machine.exit_code, 5);
    EXPECT_EQ(machine.err,
              "{\"command\":\"init\",\"error\":{\"code\":\"conflict\",\"message\":\"app.toml "
              "already exists (edit it, or delete it to re-init)\"},\"ok\":false}\n");
    EXPECT_EQ(written(), "app = \"mine\"\n");
}

// launch stops with exit 5 before writing, so the earlier app.toml stays as it was.
TEST_F(InitCommand, LaunchStopsAtAnExistingFile) {
    std::filesystem::create_directories(m_dir / "svc");
    write_file(m_dir / "svc" / "app.toml", "app = \"mine\"\n");
    const ProcessResult result = run({"launch", "--image", "img"});
    EXPECT_EQ(result.exit_code, 5);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(written(), "app = \"mine\"\n");
}

// Only the first line of standard output is compared: init's envelope, but under the command name
// launch; the file must still carry the given image.
TEST_F(InitCommand, LaunchPrintsTheInitEnvelopeFirst) {
    const ProcessResult result = run({"--json", "launch", "--image", "img"});
    const std::string first_line = result.out.substr(0, result.out.find('\n') + 1);
    EXPECT_EQ(first_line,
              "{\"command\":\"launch\",\"data\":{\"app\":\"svc\",\"file\":\"app.toml\","
              "\"kind\":\"web\"},\"ok\":true}\n");
    EXPECT_NE(written().find("image = \"img\"\n"), std::string::npos);
}

}  // namespace
}  // namespace quarn::test
