// fake_platform_server: the fake platform as a process, for the demo and for
// trying quarn by hand. Prints its base URL as one line, then serves until
// SIGTERM or SIGINT.
//
//     fake_platform_server [port]            (0 or nothing: the system chooses)
//     fake_platform_server --demo PROJECT    apps in PROJECT deploy and converge
//
// Routes are scripted in `script_routes`, with the same calls tests use.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "fake_platform/app_model.hpp"
#include "fake_platform/fake_platform.hpp"

namespace {

void script_routes(quarn::test::FakePlatform& fake) {
    fake.on("GET", "/v1/me", quarn::test::Reply::json(200, {{"username", "demo"}}));
}

}  // namespace

int main(int argc, char** argv) {
    const bool demo = argc > 2 && std::string(argv[1]) == "--demo";
    const int port = argc > 1 && !demo ? std::atoi(argv[1]) : 0;
    // Blocked before the server thread starts, so only sigwait below sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    try {
        quarn::test::FakePlatform fake(port);
        script_routes(fake);
        std::unique_ptr<quarn::test::AppModel> model;
        if (demo) {
            model = std::make_unique<quarn::test::AppModel>(
                fake, quarn::test::AppModelOptions{.project = argv[2]});
        }
        std::printf("%s\n", fake.base_url().c_str());
        std::fflush(stdout);
        int received = 0;
        sigwait(&stop_signals, &received);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake_platform_server: %s\n", e.what());
        return 1;
    }
    return 0;
}
