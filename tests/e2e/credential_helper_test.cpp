// The credential-helper protocol as container tools drive it: the binary
// started under the helper's link name, or through the hidden command.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/http_client.hpp"
#include "support/quarn_env.hpp"

namespace quarn::test {
namespace {

// Runs the built binary as a container credential helper and checks its exact answers, exit codes
// and error text. helper() starts it with argv0 set to the helper's link name, so the verb is the
// first argument and the server URL comes on standard input; the hidden `credential-helper`
// command reaches the same protocol from the normal command line. Each test gets a fresh QuarnEnv
// home without a login: store_login() writes a saved login into it, while QUARN_API_TOKEN supplies
// a key instead. k_not_logged_in is the exact message `get` prints, with exit 3, when neither
// exists.
constexpr const char* k_not_logged_in =
    "not logged in — run `quarn login` or set QUARN_API_TOKEN\n";

// A home without a login; the binary started under the helper's name.
class CredentialHelper : public testing::Test {
protected:
    // Starts from the env's own spec and changes only argv0, so the same executable answers as the
    // helper; input defaults to empty standard input.
    ProcessResult helper(std::vector<std::string> args, std::string input = {},
                         std::map<std::string, std::string> extra = {}) {
        ProcessSpec spec = m_env.spec(std::move(args));
        spec.argv0 = "/somewhere/docker-credential-quarn";
        // Written after the env's variables, so an extra entry replaces any value of the same name
        // the env already set.
        for (auto& [name, value] : extra) spec.env[name] = value;
        spec.stdin_data = std::move(input);
        return run_process(spec);
    }

    void store_login(const std::string& session_token, const std::string& refresh_token) {
        // The API base is an address the tests treat as unreachable, so any refresh this login
        // needs fails as a request.
        m_env.store_login({.api_base = "http://127.0.0.1:9",
                           .account = "ada",
                           .session_token = session_token,
                           .refresh_token = refresh_token});
    }

    // A new home per test, so no login or file carries over between tests.
    QuarnEnv m_env;
};

TEST_F(CredentialHelper, VerbsWithoutALogin) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    };
    // list answers "{}" without a line break; store and erase succeed silently; get fails with
    // exit 3. Verbs are case-sensitive, and an empty argument list or a flag is an unknown verb
    // with exit 2. Arguments after a known verb are ignored.
    const Case cases[] = {
        {{"list"}, 0, "{}", ""},
        {{"store"}, 0, "", ""},
        {{"erase"}, 0, "", ""},
        {{"get"}, 3, "", k_not_logged_in},
        {{"GET"}, 2, "", "docker-credential-quarn: unknown verb 'GET'\n"},
        {{}, 2, "", "docker-credential-quarn: unknown verb ''\n"},
        {{"--help"}, 2, "", "docker-credential-quarn: unknown verb '--help'\n"},
        {{"list", "extra"}, 0, "{}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Every case gets the same JSON object on standard input, which changes none of the
        // outcomes above.
        const ProcessResult r = helper(c.args, "{\"ServerURL\":\"x\"}");
        EXPECT_EQ(r.exit_code, c.code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(CredentialHelper, GetAnswersAKeyAsApikeyWithTheTrimmedServerUrl) {
    // Both values arrive padded with blanks and line breaks; the answer holds them trimmed, and a
    // key is reported with Username "_apikey".
    const ProcessResult r =
        helper({"get"}, " \n https://reg.example \n", {{"QUARN_API_TOKEN", "  key-123\n"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Keys come out in sorted order on one line ending in a line break.
    EXPECT_EQ(r.out,
              R"({"Secret":"key-123","ServerURL":"https://reg.example","Username":"_apikey"})"
              "\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CredentialHelper, GetAnswersAStoredLoginAsToken) {
    // Valid for an hour, so no refresh is needed and the unreachable API base is never asked; the
    // stored token is the Secret with Username "_token".
    const std::string jwt = jwt_expiring_in(3600);
    store_login(jwt, "refresh-1");
    const ProcessResult r = helper({"get"}, "reg.example");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, R"({"Secret":")" + jwt +
                         R"(","ServerURL":"reg.example","Username":"_token"})"
                         "\n");
}

TEST_F(CredentialHelper, StoredLoginWithoutRefreshTokenIsAnApikey) {
    // An empty refresh token makes the stored session token a key; empty input gives an empty
    // ServerURL rather than an error.
    store_login("opaque-key", "");
    const ProcessResult r = helper({"get"}, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, R"({"Secret":"opaque-key","ServerURL":"","Username":"_apikey"})"
                     "\n");
}

TEST_F(CredentialHelper, TokenThatCannotBeRefreshedExitsThree) {
    // Expired-or-unreadable token, refresh server unreachable.
    store_login("not-a-jwt", "refresh-1");
    const ProcessResult r = helper({"get"}, "reg.example");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("refresh request failed: ")) << r.err;
}

TEST_F(CredentialHelper, NonUtf8InputIsAnEmptyServerUrl) {
    // The 0xff byte makes the input invalid UTF-8; the helper still answers, with an empty
    // ServerURL.
    const ProcessResult r = helper({"get"}, "reg\xff.example", {{"QUARN_API_TOKEN", "k"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, R"({"Secret":"k","ServerURL":"","Username":"_apikey"})"
                     "\n");
}

// A server URL is short: input far longer is refused, not read to its end
// nor taken for a URL, on both roads into the helper. Endless input under an
// address-space cap shows the reading stops.
TEST_F(CredentialHelper, GetRefusesInputTooLongForAServerUrl) {
    // 64 << 10 is 65536 bytes, the size named in the refusal message below.
    constexpr std::size_t k_bound = std::size_t{64} << 10;
    const std::string refused =
        "docker-credential-quarn: standard input holds more than 65536 bytes, not a server URL\n";
    struct Case {
        const char* name;
        std::string input;
        std::optional<std::filesystem::path> input_file;
        int code;
        std::string err;
    };
    // 65530 letters plus ".test" make 65535 bytes; one "\n" brings the input to exactly 65536,
    // which is still accepted and trimmed back to this URL. "\n\n" makes 65537 and is refused.
    const std::string longest = std::string(k_bound - 6, 'r') + ".test";
    const Case cases[] = {
        {"at the bound", longest + "\n", std::nullopt, 0, ""},
        {"one byte past it", longest + "\n\n", std::nullopt, 1, refused},
        {"a few MiB", std::string(std::size_t{4} << 20, 'r'), std::nullopt, 1, refused},
        {"without end", "", "/dev/zero", 1, refused},
    };
    // The same cases run once under the link name and once through the hidden command.
    for (const bool hidden_command : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (hidden_command ? " (hidden command)" : ""));
            ProcessSpec spec =
                m_env.spec(hidden_command ? std::vector<std::string>{"credential-helper", "get"}
                                          : std::vector<std::string>{"get"});
            if (!hidden_command) spec.argv0 = "/somewhere/docker-credential-quarn";
            spec.env["QUARN_API_TOKEN"] = "k";
            spec.stdin_data = c.input;
            // The /dev/zero case gives empty stdin_data and reads from that never-ending file
            // instead.
            spec.stdin_path = c.input_file;
            // Reading all of a 4 MiB or endless input would exhaust the 256 MiB cap and end
            // differently, so exit 1 with the refusal text shows reading stopped early; under the
            // address sanitizer the cap is left off.
            if (!k_address_sanitizer) spec.address_space_limit = 256ul << 20;
            const ProcessResult r = run_process(spec);
            EXPECT_EQ(r.exit_code, c.code);
            EXPECT_EQ(r.err, c.err);
            // Only the accepted case prints an answer; every refused case must leave standard
            // output empty.
            const std::string out = c.code == 0 ? R"({"Secret":"k","ServerURL":")" + longest +
                                                      R"(","Username":"_apikey"})"
                                                      "\n"
                                                : "";
            // The output may hold megabytes: its size says enough.
            EXPECT_TRUE(r.out == out) << r.out.size() << " bytes on standard output";
        }
    }
}

// Memory that runs out (here on a refresh answer within the size of one, but
// too large for the capped address space) is the helper's failure in its own
// words on either road, never a crash and never the command line's error
// report.
TEST_F(CredentialHelper, MemoryThatRunsOutIsAFailureNotACrash) {
    if (k_address_sanitizer) GTEST_SKIP() << "the address sanitizer needs more address space";
    FakePlatform fake;
    // The body is 1 MiB under k_max_answer_bytes, so the size limit lets it through; holding it
    // must then fail under the 64 MiB cap set below.
    fake.on("POST", "/v1/auth/cli/refresh",
            Reply::text(200, std::string(k_max_answer_bytes - (1u << 20), '1')));
    // "not-a-jwt" forces a refresh, which reaches the fake's oversized answer.
    m_env.store_login({.api_base = fake.base_url(),
                       .account = "ada",
                       .session_token = "not-a-jwt",
                       .refresh_token = "refresh-1"});
    for (const bool hidden_command : {false, true}) {
        SCOPED_TRACE(hidden_command ? "hidden command" : "link name");
        ProcessSpec spec = m_env.spec(
            hidden_command ? std::vector<std::string>{"--json", "credential-helper", "get"}
                           : std::vector<std::string>{"get"});
        if (!hidden_command) spec.argv0 = "/somewhere/docker-credential-quarn";
        spec.stdin_data = "reg.example";
        spec.address_space_limit = 64ul << 20;
        const ProcessResult r = run_process(spec);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        // The hidden road runs with --json too, yet the failure stays the helper's plain line
        // rather than a JSON error envelope.
        EXPECT_EQ(r.err, "docker-credential-quarn: out of memory\n");
    }
}

TEST_F(CredentialHelper, HiddenCommandSpeaksOnlyTheProtocol) {
    // Under --json the hidden command still prints the bare protocol answer "{}", not a command
    // envelope.
    ProcessResult r = m_env.run({"--json", "credential-helper", "list"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "{}");

    // Without a login, get fails with the plain message and exit 3 even in JSON mode.
    r = m_env.run({"--json", "credential-helper", "get"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, k_not_logged_in);
}

}  // namespace
}  // namespace quarn::test
