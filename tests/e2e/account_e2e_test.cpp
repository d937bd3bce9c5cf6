// login, logout and whoami through the real binary, each run with its own
// temporary HOME against the fake platform.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "support/quarn_env.hpp"

namespace quarn::test {
namespace {

using json = nlohmann::json;

constexpr const char* k_fake_opener = R"(#!/bin/sh
exec curl -s -o /dev/null -L --noproxy '*' --max-time 20 "$1"
)";

class AccountE2E : public ::testing::Test {
protected:
    void SetUp() override {
        env.use_platform(fake);
        env.put_on_path("xdg-open", k_fake_opener);
        fake.on("GET", "/v1/me", Reply::json(200, {{"displayName", "Ada Lovelace"}}));
        fake.on("GET", "/v1/auth/cli/hrd", [](const RecordedRequest& r) {
            Reply reply;
            reply.status = 302;
            reply.headers = {{"Location", percent_decode(*r.query("return_to")) +
                                              "?token=tok&refresh=ref&account=ada"}};
            return reply;
        });
    }

    unsigned file_mode() const {
        struct stat info {};
        if (::stat(env.credentials_file().c_str(), &info) != 0) return 0;
        return info.st_mode & 0777;
    }

    FakePlatform fake;
    QuarnEnv env;
};

TEST_F(AccountE2E, BrowserLoginThroughTheCallbackListener) {
    auto r = env.run({"--json", "login"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "{\"command\":\"login\",\"data\":{\"account\":\"ada\",\"api\":\"" +
                         fake.base_url() + "\",\"label\":\"Ada Lovelace\"},\"ok\":true}\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(env.credentials_file()),
              stored_login_text({fake.base_url(), "ada", "tok", "ref"}));
    EXPECT_EQ(file_mode(), 0600u);
}

TEST_F(AccountE2E, ACallbackErrorExitsWithTheAuthCode) {
    fake.on("GET", "/v1/auth/cli/hrd", [](const RecordedRequest& r) {
        Reply reply;
        reply.status = 302;
        reply.headers = {
            {"Location", percent_decode(*r.query("return_to")) + "?error=access_denied"}};
        return reply;
    });
    auto r = env.run({"login"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "error: identity provider returned an error: access_denied\n");
    EXPECT_FALSE(std::filesystem::exists(env.credentials_file()));
}

TEST_F(AccountE2E, PairingLoginOverSsh) {
    env.env()["SSH_CONNECTION"] = "10.0.0.1 5000 10.0.0.2 22";
    fake.on("POST", "/v1/auth/cli/pair",
            Reply::json(200, {{"pairingId", "p"},
                              {"secret", "s"},
                              {"verificationUrl", "https://verify.test/X"},
                              {"interval", 1},
                              {"expiresIn", 60}}));
    fake.on("POST", "/v1/auth/cli/claim",
            std::vector<Reply>{Reply::json(202, {{"status", "pending"}}),
                               Reply::json(200, {{"status", "ready"},
                                                 {"token", "t2"},
                                                 {"refresh", "r2"},
                                                 {"account", "ada"}})});
    auto r = env.run({"login", "--email", "ada@x.test"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\n  https://verify.test/X\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("✓ Logged in as Ada Lovelace.\n"), std::string::npos) << r.out;
    EXPECT_EQ(fake.requests_to("POST", "/v1/auth/cli/pair")[0].body,
              R"({"login_hint":"ada@x.test"})");
    EXPECT_EQ(read_file(env.credentials_file()),
              stored_login_text({fake.base_url(), "ada", "t2", "r2"}));
}

TEST_F(AccountE2E, ServiceAccountKeyLogin) {
    env.env()["QUARN_API_TOKEN"] = "key";
    auto r = env.run({"--json", "login", "--no-browser"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "{\"command\":\"login\",\"data\":{\"api\":\"" + fake.base_url() +
                         "\",\"mode\":\"service-account-key\"},\"ok\":true}\n");
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AccountE2E, LogoutForgetsTheLoginThenWhoamiHasNone) {
    env.store_login({fake.base_url(), "ada", "tok", "ref"});
    auto out = env.run({"logout"});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(out.out, "✓ Logged out.\n");
    EXPECT_EQ(fake.requests_to("POST", "/v1/auth/cli/logout").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(env.credentials_file()));

    auto who = env.run({"--json", "whoami"});
    EXPECT_EQ(who.exit_code, 3);
    EXPECT_EQ(who.out, "");
    EXPECT_EQ(who.err,
              "{\"command\":\"whoami\",\"error\":{\"code\":\"auth\",\"message\":\"not logged in — "
              "run `quarn login` or set QUARN_API_TOKEN\"},\"ok\":false}\n");
}

TEST_F(AccountE2E, WhoamiAgainstAnUnreachablePlatformStillSucceeds) {
    env.store_login({"http://127.0.0.1:1", "ada", "opaque", "ref"});
    auto r = env.run({"whoami"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Account:  ada\nAPI:      http://127.0.0.1:1\nSession:  unknown\n");
}

TEST_F(AccountE2E, WhoamiWithAKeyMakesNoRequest) {
    env.env()["QUARN_API_TOKEN"] = "key";
    auto r = env.run({"--api", "https://api.test/", "whoami"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out,
              "Account:  service-account key (QUARN_API_TOKEN)\nAPI:      https://api.test\n");
    EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace quarn::test
