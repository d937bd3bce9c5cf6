// Start-up latency: scripts and agents run quarn hundreds of times, so the
// cost of one start is the product's latency floor. Each case is timed as the
// median of many runs in one go and shown as a ratio to its baseline:
// /bin/true for commands that make no request, and curl making the same two
// requests for `status --json` against the fake platform on loopback.
//
// Usage: startup_bench [runs]   (run from the build folder)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fake_platform/app_model.hpp"
#include "fake_platform/fake_platform.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Command {
    std::vector<std::string> argv;
    fs::path cwd = fs::current_path();
};

void run_once(const Command& command) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        if (::chdir(command.cwd.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv;
        for (const auto& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// Median wall time in microseconds of running `commands` one after the
// other; `prepare` runs untimed before each round.
double median_us(const std::vector<Command>& commands, int runs,
                 const std::function<void()>& prepare = {}) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        if (prepare) prepare();
        auto start = Clock::now();
        for (const auto& command : commands) run_once(command);
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void report(const char* name, double value_us, double baseline_us, double aim) {
    std::printf("%-28s %9.0f µs  %5.2f× baseline  (aim ≤ %.1f×)\n", name, value_us,
                value_us / baseline_us, aim);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::string quarn = fs::absolute("quarn").string();
    const fs::path scratch =
        fs::temp_directory_path() / ("quarn-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch / "home");
    ::setenv("HOME", (scratch / "home").c_str(), 1);

    quarn::test::FakePlatform fake;
    quarn::test::AppModel model(fake, {.project = "demo", .reads_to_converge = 1});
    ::setenv("QUARN_API", fake.base_url().c_str(), 1);
    ::setenv("QUARN_API_TOKEN", "bench-key", 1);

    // One app to read, created through the real deploy road.
    fs::create_directories(scratch / "app");
    std::FILE* toml = std::fopen((scratch / "app" / "app.toml").c_str(), "w");
    std::fputs("app = \"web\"\nproject = \"demo\"\n[deploy]\nimage = \"img:1\"\n", toml);
    std::fclose(toml);
    run_once({{quarn, "deploy"}, scratch / "app"});

    double true_us = median_us({{{"/bin/true"}}}, runs);
    std::printf("%-28s %9.0f µs  (baseline)\n", "/bin/true", true_us);
    report("quarn --version", median_us({{{quarn, "--version"}}}, runs), true_us, 1.5);
    report("quarn docs --json", median_us({{{quarn, "--json", "docs"}}}, runs), true_us, 1.5);
    fs::path init_dir = scratch / "init";
    report("quarn init (fresh folder)",
           median_us({{{quarn, "init", "--name", "web"}, init_dir}}, runs,
                     [&] {
                         fs::remove_all(init_dir);
                         fs::create_directories(init_dir);
                     }),
           true_us, 1.5);

    const std::string base = fake.base_url();
    auto curl = [&](const std::string& path) {
        return Command{{"curl", "-s", "-H", "authorization: Bearer bench-key", base + path}};
    };
    double curl_us =
        median_us({curl("/v1/projects/demo/apps"), curl("/v1/projects/demo/apps/app-1")}, runs);
    std::printf("%-28s %9.0f µs  (baseline)\n", "curl ×2 (same requests)", curl_us);
    report("quarn --json status", median_us({{{quarn, "--json", "status"}, scratch / "app"}}, runs),
           curl_us, 1.3);

    fs::remove_all(scratch);
    return 0;
}
