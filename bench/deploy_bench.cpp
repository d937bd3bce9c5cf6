// Peak memory of `quarn deploy` for a static app, whatever the site's size:
// the real binary packs a generated site and pushes it to a real registry
// (Debian's docker-registry over TLS, started by scripts/peers.sh) with
// tokens from the fake platform, which also answers the deploy. The peak
// resident memory of the quarn process (wait4) is printed next to the blob's
// size. Run it through the peers' wrapper, which starts the registries and
// trusts their test CA in a private mount namespace:
//
//   tests/peers/run.sh build/bench/deploy_bench [--size-mb 1000]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/site_generator.hpp"
#include "peers/peer_world.hpp"
#include "support/quarn_env.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quarn::test::peers;
using quarn::test::Reply;

json app_in(const std::string& phase, int ready) {
    return {{"metadata", {{"id", "app-1"}}},
            {"spec", {{"name", "web"}}},
            {"status", {{"currentVersion", 1}, {"phase", phase}, {"replicasReady", ready}}}};
}

void set_up_platform() {
    quarn::test::FakePlatform& platform = peers().platform;
    const std::string base = "/v1/projects/bench";
    platform.on("GET", base + "/registry",
                Reply::json(200, {{"spec", {{"domain", peers().registry.host}}}}));
    platform.on("GET", base + "/apps", Reply::json(200, json::array()));
    platform.on("POST", base + "/apps", Reply::json(200, app_in("Pending", 0)));
    platform.on("GET", base + "/apps/app-1", Reply::json(200, app_in("Running", 1)));
}

struct Run {
    int exit_code = -1;
    double seconds = 0;
    double peak_rss_mib = 0;
};

// The quarn process alone, so that its peak memory is its own.
Run run_deploy(const quarn::test::QuarnEnv& env) {
    const quarn::test::ProcessSpec spec = env.spec({"--json", "deploy"});
    std::vector<std::string> args{spec.program};
    args.insert(args.end(), spec.args.begin(), spec.args.end());
    std::vector<std::string> env_lines;
    for (const auto& [name, value] : spec.env) env_lines.push_back(name + "=" + value);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_lines) envp.push_back(e.data());
    envp.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (spec.cwd && ::chdir(spec.cwd->c_str()) != 0) ::_exit(127);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    double size_mb = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--size-mb") size_mb = std::stod(argv[i + 1]);
    }
    set_up_platform();
    quarn::test::TempDir dir;
    const std::uint64_t bytes = quarn::bench::generate_large_site(dir / "dist", size_mb);
    quarn::test::write_file(dir / "app.toml",
                            "app = \"web\"\nproject = \"bench\"\nkind = \"static\"\n");
    quarn::test::QuarnEnv env;
    env.use_platform(peers().platform);
    env.env()["QUARN_API_TOKEN"] = quarn::test::k_peer_api_token;
    env.env()["QUARN_TEST_POLL_INTERVAL_MS"] = "20";
    env.work_in(dir.path());

    const Run run = run_deploy(env);
    if (run.exit_code != 0) {
        std::fprintf(stderr, "quarn deploy exited %d\n", run.exit_code);
        return 1;
    }
    const auto puts = peers().platform.requests_to("POST", "/v1/projects/bench/apps");
    std::printf("site: %.1f MB in large files\n", static_cast<double>(bytes) / 1e6);
    std::printf("quarn deploy (pack + push + deploy): %.1f s, peak RSS %.1f MiB (goal <= 64 MiB)\n",
                run.seconds, run.peak_rss_mib);
    std::printf("deploys posted: %zu\n", puts.size());
    return 0;
}
