// Start-up latency: scripts and agents run quarn hundreds of times, so the
// cost of one start is the product's latency floor. Each case is timed as the
// median of many interleaved runs and shown as a ratio to its baseline:
// /bin/true for commands that make no request, and curl making the same two
// requests for `status --json` against the fake platform on loopback.
//
// Usage: startup_bench [runs]   (run from the build folder)
#include <fcntl.h>
#include <spawn.h>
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

// Spawned, not forked: a fork copies this process's page tables (the fake
// platform's threads and buffers), which would add the same large constant to
// every case and flatter the ratios.
void run_once(const Command& command) {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ::posix_spawn_file_actions_addchdir_np(&actions, command.cwd.c_str());
    std::vector<char*> argv;
    for (const auto& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::posix_spawn_file_actions_destroy(&actions);
}

struct Case {
    std::string name;
    std::vector<Command> commands;  // run one after the other, timed together
    std::function<void()> prepare;  // untimed, before each run
    std::vector<double> samples_us;
};

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Rounds over all cases, one run of each per round, so that a busy machine
// slows every case alike.
void run_interleaved(std::vector<Case>& cases, int runs) {
    for (int i = 0; i < runs; ++i) {
        for (auto& c : cases) {
            if (c.prepare) c.prepare();
            auto start = Clock::now();
            for (const auto& command : c.commands) run_once(command);
            c.samples_us.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
}

void report(const Case& c, double baseline_us, double aim) {
    const double value = median(c.samples_us);
    std::printf("%-28s %9.0f µs  %5.2f× baseline  (aim ≤ %.1f×)\n", c.name.c_str(), value,
                value / baseline_us, aim);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::string quarn = fs::absolute("quarn").string();
    const std::string floor = fs::absolute("bench/startup_floor").string();
    const std::string floor_toml = fs::absolute("bench/startup_floor_toml").string();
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
    std::fputs(
        "app = \"web\"\nproject = \"demo\"\n[deploy]\nimage = \"img:1\"\n[http]\nport = 8080\n",
        toml);
    std::fclose(toml);
    run_once({{quarn, "deploy"}, scratch / "app"});

    const fs::path init_dir = scratch / "init";
    const fs::path app_dir = scratch / "app";
    std::vector<Case> no_request = {
        {"/bin/true", {{{"/bin/true"}}}, {}, {}},
        // A C++ program that only prints, linked as quarn is: the floor of
        // the language's runtime, which no change to quarn can go below.
        {"C++ floor (bench)", {{{floor}}}, {}, {}},
        {"quarn --version", {{{quarn, "--version"}}}, {}, {}},
        {"quarn --help", {{{quarn, "--help"}}}, {}, {}},
        {"quarn docs", {{{quarn, "docs"}}}, {}, {}},
        {"quarn --json docs", {{{quarn, "--json", "docs"}}}, {}, {}},
        {"quarn skill", {{{quarn, "skill"}}}, {}, {}},
        {"quarn validate", {{{quarn, "validate"}, app_dir}}, {}, {}},
        // The same floor with the TOML library compiled in: idle, and reading
        // the app.toml validate reads (validate's own floor).
        {"C++ floor with toml++", {{{floor_toml}}}, {}, {}},
        {"C++ floor parsing app.toml", {{{floor_toml, "read", "app.toml"}, app_dir}}, {}, {}},
        {"quarn completions bash", {{{quarn, "completions", "bash"}}}, {}, {}},
        {"quarn deploy --help", {{{quarn, "deploy", "--help"}}}, {}, {}},
        {"quarn --json --version", {{{quarn, "--json", "--version"}}}, {}, {}},
        // Commands outside the list above that make no request either: a
        // compiled-in table, the identity of a service-account key, a schema.
        {"quarn sizes", {{{quarn, "sizes"}}}, {}, {}},
        {"quarn whoami (key)", {{{quarn, "whoami"}}}, {}, {}},
        {"quarn logs --schema", {{{quarn, "logs", "--schema"}}}, {}, {}},
    };
    run_interleaved(no_request, runs);
    const double true_us = median(no_request.front().samples_us);
    std::printf("%-28s %9.0f µs  (baseline)\n", "/bin/true", true_us);
    for (std::size_t i = 1; i < no_request.size(); ++i) report(no_request[i], true_us, 1.2);

    // The cases that create and remove files run apart, with a baseline of
    // their own: the file system's work after them (the folder removed before
    // each run) slowed whichever case came next, validate by about 0.06 of
    // /bin/true, when they ran among the others.
    std::vector<Case> creating = {
        {"/bin/true", {{{"/bin/true"}}}, {}, {}},
        {"quarn init (fresh folder)",
         {{{quarn, "init", "--name", "web"}, init_dir}},
         [&] {
             fs::remove_all(init_dir);
             fs::create_directories(init_dir);
         },
         {}},
        // Creating one file in a fresh folder is kernel work that no start-up
        // can avoid: the C++ floor doing only that is init's own floor (touch,
        // a C program that also reads the locale, beside it).
        {"C++ floor creating app.toml",
         {{{floor, "create", "app.toml"}, init_dir}},
         [&] {
             fs::remove_all(init_dir);
             fs::create_directories(init_dir);
         },
         {}},
        {"touch app.toml (fresh folder)",
         {{{"touch", "app.toml"}, init_dir}},
         [&] {
             fs::remove_all(init_dir);
             fs::create_directories(init_dir);
         },
         {}},
    };
    run_interleaved(creating, runs);
    const double creating_true_us = median(creating.front().samples_us);
    std::printf("%-28s %9.0f µs  (baseline)\n", "/bin/true", creating_true_us);
    for (std::size_t i = 1; i < creating.size(); ++i) report(creating[i], creating_true_us, 1.2);

    const std::string base = fake.base_url();
    auto curl = [&](const std::string& path) {
        return Command{{"curl", "-s", "-H", "authorization: Bearer bench-key", base + path}};
    };
    std::vector<Case> with_requests = {
        {"curl ×2 (same requests)",
         {curl("/v1/projects/demo/apps"), curl("/v1/projects/demo/apps/app-1")},
         {},
         {}},
        {"quarn --json status", {{{quarn, "--json", "status"}, app_dir}}, {}, {}},
    };
    run_interleaved(with_requests, runs);
    std::printf("%-28s %9.0f µs  (baseline)\n", with_requests[0].name.c_str(),
                median(with_requests[0].samples_us));
    report(with_requests[1], median(with_requests[0].samples_us), 1.3);

    fs::remove_all(scratch);
    return 0;
}
