// Failures of the frame itself. Output that cannot be written (a full disk:
// /dev/full) is the command's failure in both output forms, for help and
// version too; a follower stops instead of polling for nobody; a closed pipe
// still ends the process. Memory that runs out is a failure, not a crash.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/http_client.hpp"
#include "api/json_read.hpp"
#include "fake_platform/fake_platform.hpp"
#include "support/app_folder_test.hpp"
#include "support/process.hpp"

namespace quarn::test {
namespace {

using nlohmann::json;

constexpr const char* k_lost =
    "could not write to standard output: No space left on device (os error 28)";

std::string failure_envelope(const std::string& command) {
    return json({{"command", command},
                 {"error", {{"code", "failure"}, {"message", k_lost}}},
                 {"ok", false}})
               .dump() +
           "\n";
}

class FrameFailure : public AppCommandTest {
protected:
    void SetUp() override {
        AppCommandTest::SetUp();
        m_fake.on("GET", k_demo_app,
                  Reply::json(200, {{"metadata", {{"id", "app-7"}}},
                                    {"spec", {{"name", "web"}}},
                                    {"status", {{"phase", "Running"}}}}));
        m_fake.on("GET", "/v1/logs",
                  Reply::json(200, json::array({{{"id", "r1"}, {"message", "hello"}}})));
        m_fake.on(
            "GET", k_demo_app + std::string("/events"),
            Reply::json(200, json::array({{{"at", 1}, {"kind", "Pulled"}, {"message", "m"}}})));
    }

    ProcessResult to_full_disk(std::vector<std::string> args) const {
        ProcessSpec s = spec(std::move(args));
        s.stdout_path = "/dev/full";
        s.env["QUARN_TEST_POLL_INTERVAL_MS"] = "10";
        s.timeout_secs = 20;
        return run_process(s);
    }
};

TEST_F(FrameFailure, LostOutputIsAFailureInBothForms) {
    struct Case {
        std::vector<std::string> args;
        std::string err;  // the whole of standard error
    };
    const std::string human = std::string("error: ") + k_lost + "\n";
    const std::vector<Case> cases = {
        {{"--version"}, human},
        {{"--help"}, human},
        {{"docs"}, human},
        {{"--json", "docs"}, failure_envelope("docs")},
        {{"status"}, human},
        {{"--json", "status"}, failure_envelope("status")},
        {{"events", "--follow"}, human},
        {{"--json", "completions", "bash"}, failure_envelope("completions")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ProcessResult r = to_full_disk(c.args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

// The page's trailer is still written on standard error, then the failure;
// the follower stops instead of polling for nobody.
TEST_F(FrameFailure, LogsWithLostOutputKeepTheirTrailerAndFail) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--json", "logs", "--no-follow"}, {"--json", "logs", "--follow"}}) {
        SCOPED_TRACE(args.back());
        const ProcessResult r = to_full_disk(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("\"rows\":1"), std::string::npos) << r.err;
        // The page's own flush met the full disk, so the cause may be gone by the end.
        const std::string last_line = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
        EXPECT_TRUE(last_line == failure_envelope("logs") ||
                    last_line == R"({"command":"logs","error":{"code":"failure","message":)"
                                 R"("could not write to standard output"},"ok":false})"
                                 "\n")
            << r.err;
    }
}

TEST_F(FrameFailure, AClosedPipeStillEndsTheProcess) {
    ProcessSpec s = spec({"--json", "docs"});
    s.stdout_closed = true;
    const ProcessResult r = run_process(s);
    EXPECT_EQ(r.exit_code, 128 + SIGPIPE);
    EXPECT_EQ(r.err, "");
}

// Answers within the bounds of one, when the process may have little memory:
// one nearly as long as an answer may be (its one number read into a buffer
// of its own), and a short one whose tree (a million empty objects, some
// 80 MiB) is within what a parse may build but does not fit (the value is
// taken apart while the memory is still gone).
TEST_F(FrameFailure, MemoryThatRunsOutIsAFailureNotACrash) {
    if (k_address_sanitizer) GTEST_SKIP() << "the address sanitizer needs more address space";
    std::string many_values = "[{}";
    for (std::size_t i = 1; i < (std::size_t{1} << 20); ++i) many_values += ",{}";
    many_values += ']';
    const std::vector<std::pair<const char*, std::string>> bodies = {
        {"body too large", std::string(k_max_answer_bytes - (1u << 20), '1')},
        {"parsed value too large", std::move(many_values)},
    };
    for (const auto& [name, body] : bodies)
        for (const bool json_mode : {false, true}) {
            SCOPED_TRACE(std::string(name) + (json_mode ? " json" : " human"));
            m_fake.on("GET", k_demo_app, Reply::text(200, body));
            ProcessSpec s = spec(json_mode ? std::vector<std::string>{"--json", "status"}
                                           : std::vector<std::string>{"status"});
            s.address_space_limit = 64ul << 20;
            const ProcessResult r = run_process(s);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, json_mode ? R"({"command":"status","error":{"code":"failure",)"
                                         R"("message":"out of memory"},"ok":false})"
                                         "\n"
                                       : "error: out of memory\n");
        }
}

}  // namespace
}  // namespace quarn::test
