// rollback and destroy end to end: the real binary against the fake platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_platform/fake_platform.hpp"
#include "support/app_folder_test.hpp"
#include "support/process.hpp"
#include "support/quarn_env.hpp"

namespace quarn::test {
namespace {

using nlohmann::json;

// The exact text destroy prints on standard output before it reads an answer. The tests compare
// whole outputs against it, so the wording must match the binary's prompt character for character.
constexpr const char* k_prompt =
    "Destroy app 'web'? This deletes its pods, ingress, and domains. [y/N]: ";

// Adds to the inherited world a DELETE route for app-7 that answers 202 with an empty object. Any
// destroy that gets past confirmation therefore succeeds, unless a test registers its own reply
// for that route.
class AppRemovalTest : public AppCommandTest {
protected:
    void SetUp() override {
        // The base SetUp must run first: it writes app.toml and the app-list route that maps "web"
        // to app-7, and the delete route here is keyed on that id.
        AppCommandTest::SetUp();
        m_fake.on("DELETE", k_demo_app, Reply::json(202, json::object()));
    }
};

// Without --to the body carries toVersion null, and a given number is posted unchanged. Even -1
// passes through, given in the --to=-1 form so it is not taken for a flag.
TEST_F(AppRemovalTest, RollbackSendsTheVersionAsGiven) {
    struct Case {
        std::vector<std::string> args;
        std::string body;
    };
    const Case cases[] = {
        {{"rollback"}, R"({"spec":{"toVersion":null}})"},
        {{"rollback", "--to", "3"}, R"({"spec":{"toVersion":3}})"},
        {{"rollback", "--to=-1"}, R"({"spec":{"toVersion":-1}})"},
    };
    // One reply serves all three cases. Its currentVersion 4 is what the success line reports,
    // whatever version was asked for.
    m_fake.on("POST", std::string(k_demo_app) + "/rollback",
              Reply::json(200, {{"status", {{"currentVersion", 4}}}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto result = m_env.run(c.args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, "✓ Rolled back web to v4.\n");
        // Recorded requests pile up across the loop's iterations, so only the last POST belongs to
        // the current case.
        auto posted = m_fake.requests_to("POST", std::string(k_demo_app) + "/rollback");
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(posted.back().body, c.body);
    }
}

// This reply has no status member: the human line falls back to v0, and JSON mode wraps the reply
// unchanged as data.
TEST_F(AppRemovalTest, RollbackResultIsTheAnswerAsReceived) {
    const json answer = {{"metadata", {{"id", "app-7"}}}, {"spec", {{"name", "web"}}}};
    m_fake.on("POST", std::string(k_demo_app) + "/rollback", Reply::json(200, answer));
    auto human = m_env.run({"rollback"});
    EXPECT_EQ(human.out, "✓ Rolled back web to v0.\n");

    auto machine = m_env.run({"--json", "rollback", "--to", "2"});
    EXPECT_EQ(machine.exit_code, 0) << machine.err;
    EXPECT_EQ(machine.out,
              json({{"command", "rollback"}, {"data", answer}, {"ok", true}}).dump() + "\n");
}

// A 409 maps to exit code 5, with its detail as the error text. An app name the app list lacks
// gives exit code 4 before anything is posted, so the POST count stays at the one refused run.
TEST_F(AppRemovalTest, RollbackFailuresKeepTheirKind) {
    m_fake.on("POST", std::string(k_demo_app) + "/rollback",
              Reply::json(409, {{"detail", "no such version"}}));
    auto refused = m_env.run({"rollback", "--to", "99"});
    EXPECT_EQ(refused.exit_code, 5);
    EXPECT_EQ(refused.err, "error: no such version\n");

    auto missing = m_env.run({"-a", "api", "rollback"});
    EXPECT_EQ(missing.exit_code, 4);
    EXPECT_EQ(m_fake.requests_to("POST", std::string(k_demo_app) + "/rollback").size(), 1u);
}

// An answer proceeds if it is y or yes in any letter case, with or without surrounding whitespace
// or a final newline. Everything else aborts with exit 2 and sends nothing, including an empty
// first line before a y.
TEST_F(AppRemovalTest, DestroyConfirmationAnswers) {
    struct Case {
        std::string stdin_data;
        bool proceeds;
    };
    const Case cases[] = {
        {"y\n", true},        {"Y\n", true}, {"yes\n", true}, {"YES\n", true},   {"Yes\n", true},
        {"  yes \t\n", true}, {"y", true},   {"ye\n", false}, {"yess\n", false}, {"n\n", false},
        {"no\n", false},      {"\n", false}, {"", false},     {"\ny\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("answer: " + json(c.stdin_data).dump());
        // Taken before each run because requests accumulate. A confirmed run adds exactly two,
        // while an aborted one adds none, so the app list is fetched only after a yes.
        const auto before = m_fake.requests().size();
        auto result = m_env.run({"destroy"}, c.stdin_data);
        if (c.proceeds) {
            EXPECT_EQ(result.exit_code, 0) << result.err;
            EXPECT_EQ(result.out,
                      std::string(k_prompt) + "✓ Destroying web (teardown is level-triggered).\n");
            EXPECT_EQ(m_fake.requests().size(), before + 2);  // the app list, the delete
            EXPECT_EQ(m_fake.requests().back().method, "DELETE");
        } else {
            EXPECT_EQ(result.exit_code, 2);
            EXPECT_EQ(result.out, k_prompt);
            EXPECT_EQ(result.err, "error: aborted\n");
            EXPECT_EQ(m_fake.requests().size(), before);
        }
    }
}

// Input that never ends its line is no answer: the prompt gives up on it
// instead of reading for ever.
TEST_F(AppRemovalTest, DestroyAnswerWithoutEnd) {
    // /dev/zero gives endless NUL bytes and never a newline. The 20-second timeout bounds the run
    // in case the prompt kept reading.
    ProcessSpec endless = m_env.spec({"destroy"});
    endless.stdin_path = "/dev/zero";
    endless.timeout_secs = 20;
    auto result = run_process(endless);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "error: aborted\n");
    EXPECT_TRUE(m_fake.requests_to("DELETE", k_demo_app).empty());
}

// In JSON mode destroy refuses without --yes, whatever standard input holds, failing with exit 2
// and a usage-coded envelope on stderr. With --yes, the "n" on stdin is ignored and the delete
// goes out.
TEST_F(AppRemovalTest, DestroyInJsonModeNeedsYes) {
    // No login at all: the refusal comes before any session or request.
    m_env.env().erase("QUARN_API_TOKEN");
    auto refused = m_env.run({"--json", "destroy"}, "y\n");
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(
        refused.err,
        R"({"command":"destroy","error":{"code":"usage","message":"refusing to destroy without --yes in --json mode"},"ok":false})"
        "\n");
    EXPECT_TRUE(m_fake.requests().empty());

    // Puts back the token removed above, so the second run authenticates and its delete carries it
    // as a bearer token.
    m_env.env()["QUARN_API_TOKEN"] = "svc-key";
    auto confirmed = m_env.run({"--json", "destroy", "--yes"}, "n\n");
    EXPECT_EQ(confirmed.exit_code, 0) << confirmed.err;
    EXPECT_EQ(confirmed.out,
              R"({"command":"destroy","data":{"app":"web","destroying":true},"ok":true})"
              "\n");
    ASSERT_EQ(m_fake.requests_to("DELETE", k_demo_app).size(), 1u);
    EXPECT_EQ(m_fake.requests_to("DELETE", k_demo_app)[0].header("authorization"),
              "Bearer svc-key");
}

// --yes skips the prompt entirely: the output lacks the prompt text, and the "n" on standard input
// is never acted on.
TEST_F(AppRemovalTest, DestroyWithYesNeverPrompts) {
    auto result = m_env.run({"destroy", "--yes"}, "n\n");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "✓ Destroying web (teardown is level-triggered).\n");
}

// An app.toml without app leaves no app name. The usage error, exit 2, comes before any prompt,
// and only its message text is checked.
TEST_F(AppRemovalTest, DestroyResolvesTheAppBeforeAsking) {
    // An invalid file counts as none: no app to destroy, so nothing is asked.
    write_file(m_dir / "app.toml", "project = \"demo\"\n");
    auto result = m_env.run({"--json", "--project", "demo", "destroy"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("no app — pass -a/--app"), std::string::npos) << result.err;
}

TEST_F(AppRemovalTest, DestroyReportsAnUnreadableAnswer) {
    // A folder as standard input: the read itself fails.
    ProcessSpec spec = m_env.spec({});
    // Run through sh so that standard input can be redirected from the root folder. Reading it
    // fails with EISDIR, reported with exit 1 and before any request is made.
    spec.program = "/bin/sh";
    spec.args = {"-c", std::string("exec '") + QUARN_BINARY + "' destroy < /"};
    auto result = run_process(spec);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "error: Is a directory (os error 21)\n");
    EXPECT_TRUE(m_fake.requests().empty());
}

TEST_F(AppRemovalTest, DestroyFailureOfTheDeleteIsTheError) {
    // Replaces the fixture's 202 reply. A 403 maps to exit 3 and leaves standard output empty.
    m_fake.on("DELETE", k_demo_app, Reply::json(403, {{"detail", "not yours"}}));
    auto result = m_env.run({"destroy", "--yes"});
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace quarn::test
