// The login command's roads, run in-process against the fake platform: the
// service-account short-cut, the browser road driven by a fake URL opener
// that follows the platform's redirect back to the real callback listener,
// and device pairing with a one-second interval.
#include <gtest/gtest.h>

#include "api/login.hpp"
#include "api/session.hpp"
#include "support/quarn_env.hpp"

namespace quarn {
namespace {

using test::FakePlatform;
using test::Reply;

// Stands in for the user's browser: requests the sign-in URL and follows the
// platform's redirect to the callback.
constexpr const char* k_fake_opener = R"(#!/bin/sh
echo "$1" >> "$HOME/opened-urls"
exec curl -s -o /dev/null -L --noproxy '*' --max-time 20 "$1"
)";

// Each test gets its own fake platform and a fresh environment with a fake xdg-open on PATH.
// /v1/me answers with a padded display name, so the label appears trimmed as "Ada Lovelace".
// Members are destroyed in reverse order, so scoped restores the environment before world and fake
// go away.
class LoginFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.use_platform(fake);
        world.put_on_path("xdg-open", k_fake_opener);
        scoped.adopt(world);
        fake.on("GET", "/v1/me", Reply::json(200, {{"displayName", " Ada Lovelace "}}));
    }

    // The platform's sign-in page: sends the browser back with this query.
    void sign_in_answers(const std::string& callback_query) {
        // Answers the sign-in request with a 302 whose Location is the decoded return_to plus the
        // given query. The opener's curl -L follows it to the local callback listener.
        fake.on("GET", "/v1/auth/cli/hrd", [callback_query](const test::RecordedRequest& r) {
            Reply reply;
            reply.status = 302;
            reply.headers = {
                {"Location", test::percent_decode(*r.query("return_to")) + "?" + callback_query}};
            return reply;
        });
    }

    struct Outcome {
        Result<Unit> status;
        std::string out;
    };
    // Standard output is captured around run_login so each test can compare the exact text. When
    // api is empty, run_login picks the platform from the environment set up by the fixture.
    Outcome login(Login options, bool json_mode = false,
                  std::optional<std::string> api = std::nullopt) {
        ::testing::internal::CaptureStdout();
        auto status =
            run_login(api, options, RunCtx{"login", json_mode, std::chrono::milliseconds(10)});
        return {std::move(status), ::testing::internal::GetCapturedStdout()};
    }

    FakePlatform fake;
    test::QuarnEnv world;
    test::ScopedEnv scoped;
};

TEST_F(LoginFlowTest, AServiceAccountKeyShortCutsWithoutAnyRequest) {
    scoped.set("QUARN_API_TOKEN", "  key  ");
    auto human = login({"a@x.test", true});
    ASSERT_TRUE(human.status.ok());
    EXPECT_EQ(human.out,
              "✓ Using the QUARN_API_TOKEN service-account key — no browser login needed.\n");
    auto machine = login({}, true, std::string("https://api.test//"));
    ASSERT_TRUE(machine.status.ok());
    EXPECT_EQ(
        machine.out,
        R"({"command":"login","data":{"api":"https://api.test","mode":"service-account-key"},"ok":true})"
        "\n");
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(world.credentials_file()));
}

TEST_F(LoginFlowTest, BrowserLoginStoresWhatTheCallbackCarries) {
    sign_in_answers("token=tok%2B1&refresh=ref+1&account=ada%40x.test");
    auto result = login({"a+b@x.test", false}, false, fake.base_url() + "/");
    ASSERT_TRUE(result.status.ok()) << result.status.error().message;

    const auto signs_in = fake.requests_to("GET", "/v1/auth/cli/hrd");
    ASSERT_EQ(signs_in.size(), 1u);
    const std::string return_to = *signs_in[0].query("return_to");
    EXPECT_EQ(return_to.rfind("http%3A%2F%2F127.0.0.1%3A", 0), 0u) << return_to;
    EXPECT_NE(return_to.find("%2Fcallback"), std::string::npos);
    EXPECT_EQ(signs_in[0].query("login_hint"), "a%2Bb%40x.test");
    const std::string url = fake.base_url() + signs_in[0].target;
    EXPECT_EQ(test::read_file(world.home() / "opened-urls"), url + "\n");
    EXPECT_EQ(result.out, "Opening your browser to sign in…\nIf it doesn't open, visit:\n  " + url +
                              "\n\n✓ Logged in as Ada Lovelace.\n");

    const auto me = fake.requests_to("GET", "/v1/me");
    ASSERT_EQ(me.size(), 1u);
    EXPECT_EQ(me[0].header("authorization"), "Bearer tok+1");
    EXPECT_EQ(test::read_file(world.credentials_file()),
              test::stored_login_text({fake.base_url(), "ada@x.test", "tok+1", "ref 1"}));
}

// A failing /v1/me does not fail the login; the label falls back to the callback's account. With
// no hint, login_hint is absent from the query.
TEST_F(LoginFlowTest, BrowserLoginInJsonModePrintsOnlyTheEnvelope) {
    sign_in_answers("token=t&refresh=r&account=ada");
    fake.on("GET", "/v1/me", Reply::json(500, {}));
    auto result = login({}, true);
    ASSERT_TRUE(result.status.ok()) << result.status.error().message;
    EXPECT_FALSE(fake.requests_to("GET", "/v1/auth/cli/hrd")[0].query("login_hint"));
    EXPECT_EQ(result.out, "{\"command\":\"login\",\"data\":{\"account\":\"ada\",\"api\":\"" +
                              fake.base_url() + "\",\"label\":\"ada\"},\"ok\":true}\n");
}

// An error in the callback wins even when all three tokens are present, and an empty error still
// counts. "token" without '=' is missing. After each failure the earlier credentials must be
// byte-for-byte unchanged, and /v1/me is never asked.
TEST_F(LoginFlowTest, ACallbackWithAnErrorOrWithoutAllThreeTokensFails) {
    struct Case {
        const char* query;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"error=access_denied&token=t&refresh=r&account=a",
         "identity provider returned an error: access_denied"},
        {"error=", "identity provider returned an error: "},
        {"token=t&refresh=r", "login callback did not carry the expected tokens"},
        {"account=a&refresh=r&token", "login callback did not carry the expected tokens"},
    };
    world.store_login({"https://earlier.test", "old", "old-token", "old-refresh"});
    const std::string earlier = test::read_file(world.credentials_file());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        sign_in_answers(c.query);
        auto result = login({});
        ASSERT_FALSE(result.status.ok());
        EXPECT_EQ(result.status.error().kind, ErrorKind::auth);
        EXPECT_EQ(result.status.error().message, c.message);
        EXPECT_EQ(test::read_file(world.credentials_file()), earlier);
    }
    EXPECT_TRUE(fake.requests_to("GET", "/v1/me").empty());
}

// --- device pairing ---

json pairing(std::int64_t interval = 1, std::int64_t expires_in = 600) {
    // Defaults to an interval of 1 and an expiry of 600. The extra member checks that unknown
    // members are ignored.
    return {{"pairingId", "p-1"},
            {"secret", "s-1"},
            {"verificationUrl", "https://verify.test/ABCD"},
            {"interval", interval},
            {"expiresIn", expires_in},
            {"extra", true}};
}

// The account can be replaced so tests can send null or a number in its place.
Reply ready(json account = "ada") {
    return Reply::json(200, {{"status", "ready"},
                             {"token", "tok"},
                             {"refresh", "ref"},
                             {"account", std::move(account)}});
}

TEST_F(LoginFlowTest, PairingPollsThroughPendingErrorsAndDropsUntilReady) {
    // An interval of 0 lets the test poll through four claims without waiting.
    fake.on("POST", "/v1/auth/cli/pair", Reply::json(201, pairing(0)));
    // A pending reply, a 500 and a dropped connection each lead to another claim; only the fourth
    // reply ends the wait.
    fake.on("POST", "/v1/auth/cli/claim",
            std::vector<Reply>{Reply::json(202, {{"status", "pending"}}), Reply::json(500, {}),
                               Reply::drop(), ready()});
    auto result = login({std::nullopt, true});
    ASSERT_TRUE(result.status.ok()) << result.status.error().message;
    EXPECT_EQ(result.out,
              "To sign in, open this URL in a browser on any device:\n\n"
              "  https://verify.test/ABCD\n\n"
              "Waiting for you to finish signing in… (Ctrl-C to cancel)\n"
              "✓ Logged in as Ada Lovelace.\n");

    const auto pair = fake.requests_to("POST", "/v1/auth/cli/pair");
    ASSERT_EQ(pair.size(), 1u);
    // No hint is sent as an explicit null, and pairing requests carry no authorization header.
    EXPECT_EQ(pair[0].body, R"({"login_hint":null})");
    EXPECT_EQ(pair[0].header("content-type"), "application/json");
    EXPECT_FALSE(pair[0].header("authorization"));
    const auto claims = fake.requests_to("POST", "/v1/auth/cli/claim");
    ASSERT_EQ(claims.size(), 4u);
    EXPECT_EQ(claims[0].body, R"({"pairing_id":"p-1","secret":"s-1"})");
    EXPECT_EQ(test::read_file(world.credentials_file()),
              test::stored_login_text({fake.base_url(), "ada", "tok", "ref"}));
}

// Status is compared exactly, so "Ready" keeps polling until the 410. A null account is
// incomplete. A numeric account or a non-JSON body cannot be read. The quote in the hint must be
// escaped in the JSON body, and JSON mode prints nothing.
TEST_F(LoginFlowTest, PairingEndsOnExpiryOrAnIncompleteOrUnreadableResult) {
    struct Case {
        const char* name;
        std::vector<Reply> claims;
        ErrorKind kind;
        std::string message;
        size_t claims_sent;
    };
    const std::vector<Case> cases = {
        {"410",
         {Reply::json(410, {})},
         ErrorKind::auth,
         "login expired — run `quarn login` again",
         1},
        {"Ready is not ready",
         {Reply::json(200, {{"status", "Ready"}, {"token", "t"}}), Reply::json(410, {})},
         ErrorKind::auth,
         "login expired — run `quarn login` again",
         2},
        {"account null",
         {ready(nullptr)},
         ErrorKind::failure,
         "server returned an incomplete login result",
         1},
        {"account not text", {ready(5)}, ErrorKind::failure, "bad claim response: ", 1},
        {"not JSON", {Reply::text(200, "ready")}, ErrorKind::failure, "bad claim response: ", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own platform, chosen through QUARN_API, so claim counts do not pile
        // up from earlier cases.
        test::FakePlatform own;
        scoped.set("QUARN_API", own.base_url());
        own.on("POST", "/v1/auth/cli/pair", Reply::json(200, pairing()));
        own.on("POST", "/v1/auth/cli/claim", c.claims);
        auto result = login({"a\"b@x.test", true}, true);
        ASSERT_FALSE(result.status.ok());
        EXPECT_EQ(result.status.error().kind, c.kind);
        EXPECT_EQ(result.status.error().message.rfind(c.message, 0), 0u)
            << result.status.error().message;
        EXPECT_EQ(own.requests_to("POST", "/v1/auth/cli/claim").size(), c.claims_sent);
        EXPECT_EQ(own.requests_to("POST", "/v1/auth/cli/pair")[0].body,
                  R"({"login_hint":"a\"b@x.test"})");
        EXPECT_EQ(result.out, "") << "JSON mode prints nothing while pairing";
    }
    EXPECT_FALSE(std::filesystem::exists(world.credentials_file()));
}

TEST_F(LoginFlowTest, APairingThatCannotStartOrIsUnreadableShowsNoUrl) {
    struct Case {
        const char* name;
        Reply reply;
        ErrorKind kind;
        std::string message;
    };
    // A reply missing expiresIn, giving the interval as text or as 2.5, or naming a member twice
    // is refused as unreadable.
    json no_expiry = pairing();
    no_expiry.erase("expiresIn");
    json text_interval = pairing();
    text_interval["interval"] = "2";
    json fraction = pairing();
    fraction["interval"] = 2.5;
    const std::vector<Case> cases = {
        {"404", Reply::json(404, {}), ErrorKind::network, "could not start remote login: "},
        {"503", Reply::json(503, {}), ErrorKind::network, "could not start remote login: "},
        {"no answer", Reply::drop(), ErrorKind::network, "could not start remote login: "},
        {"no expiresIn", Reply::json(200, no_expiry), ErrorKind::failure, "bad pairing response: "},
        {"interval as text", Reply::json(200, text_interval), ErrorKind::failure,
         "bad pairing response: "},
        {"interval 2.5", Reply::json(200, fraction), ErrorKind::failure, "bad pairing response: "},
        {"duplicate member",
         Reply{200,
               {},
               R"({"pairingId":"a","pairingId":"b","secret":"s",)"
               R"("verificationUrl":"u","interval":1,"expiresIn":30})",
               {},
               {},
               false},
         ErrorKind::failure, "bad pairing response: "},
    };
    // The same route is registered again on each pass; the result shows the newest registration is
    // the one served.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("POST", "/v1/auth/cli/pair", c.reply);
        auto result = login({std::nullopt, true});
        ASSERT_FALSE(result.status.ok());
        EXPECT_EQ(result.status.error().kind, c.kind);
        EXPECT_EQ(result.status.error().message.rfind(c.message, 0), 0u)
            << result.status.error().message;
        // No verification URL is printed for any failed start, and no claim is ever sent.
        EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(fake.requests_to("POST", "/v1/auth/cli/claim").empty());
}

// The mere presence of SSH_TTY or SSH_CONNECTION, even set to an empty value, takes the pairing
// road without asking for it in the options.
TEST_F(LoginFlowTest, AnSshSessionChoosesPairingEvenWithEmptyValues) {
    fake.on("POST", "/v1/auth/cli/pair", Reply::json(503, {}));
    for (const char* variable : {"SSH_TTY", "SSH_CONNECTION"}) {
        SCOPED_TRACE(variable);
        // A ScopedEnv inside the loop clears the first variable before the second is tried, so
        // each pass tests one variable alone.
        test::ScopedEnv ssh;
        ssh.set(variable, "");
        auto result = login({});
        ASSERT_FALSE(result.status.ok());
        EXPECT_EQ(result.status.error().kind, ErrorKind::network);
    }
    // One pair request per variable, and the browser sign-in route is never reached.
    EXPECT_EQ(fake.requests_to("POST", "/v1/auth/cli/pair").size(), 2u);
    EXPECT_TRUE(fake.requests_to("GET", "/v1/auth/cli/hrd").empty());
}

}  // namespace
}  // namespace quarn
