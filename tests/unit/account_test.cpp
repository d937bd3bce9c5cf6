// logout and whoami in-process against the fake platform.
#include <gtest/gtest.h>

#include <limits>

#include "api/account.hpp"
#include "support/quarn_env.hpp"

namespace quarn {
namespace {

using test::FakePlatform;
using test::Reply;

// Members are destroyed in reverse order: scoped restores the environment first, then world
// removes its temp HOME, then fake goes. SetUp adopts world's map, so run_logout and run_whoami
// see the temp HOME. QUARN_API is never set in world here, so adopt leaves it unset.
class AccountTest : public ::testing::Test {
protected:
    void SetUp() override { scoped.adopt(world); }

    struct Outcome {
        Result<Unit> status;
        std::string out;
    };
    Outcome logout(bool json_mode = false) {
        ::testing::internal::CaptureStdout();
        auto status = run_logout(RunCtx{"logout", json_mode});
        return {std::move(status), ::testing::internal::GetCapturedStdout()};
    }
    Outcome whoami(bool json_mode = false, std::optional<std::string> api = std::nullopt) {
        ::testing::internal::CaptureStdout();
        auto status = run_whoami(api, RunCtx{"whoami", json_mode});
        return {std::move(status), ::testing::internal::GetCapturedStdout()};
    }

    FakePlatform fake;
    test::QuarnEnv world;
    test::ScopedEnv scoped;
};

TEST_F(AccountTest, LogoutRevokesThenDeletesTheStoredLogin) {
    // The stored api_base has a trailing slash, yet the revoke still lands on /v1/auth/cli/logout.
    // The 500 reply does not stop the local delete.
    world.store_login({fake.base_url() + "/", "ada", "tok", "ref-1"});
    fake.on("POST", "/v1/auth/cli/logout", Reply::json(500, {}));
    auto result = logout();
    ASSERT_TRUE(result.status.ok());
    EXPECT_EQ(result.out, "✓ Logged out.\n");
    EXPECT_FALSE(std::filesystem::exists(world.credentials_file()));
    const auto revoked = fake.requests_to("POST", "/v1/auth/cli/logout");
    ASSERT_EQ(revoked.size(), 1u);
    // The revoke carries only the refresh token as JSON, and no authorization header.
    EXPECT_EQ(revoked[0].body, R"({"refresh_token":"ref-1"})");
    EXPECT_EQ(revoked[0].header("content-type"), "application/json");
    EXPECT_FALSE(revoked[0].header("authorization"));
}

// Three cases make no request: no file at all, a login with an empty refresh token, and a file
// that is not JSON. Each still succeeds and leaves no file behind.
TEST_F(AccountTest, LogoutWithoutALoginOrWithoutARefreshTokenMakesNoRequest) {
    auto nothing = logout(true);
    ASSERT_TRUE(nothing.status.ok());
    EXPECT_EQ(nothing.out, R"({"command":"logout","data":{"logged_out":true},"ok":true})"
                           "\n");
    world.store_login({fake.base_url(), "", "key", ""});
    ASSERT_TRUE(logout().status.ok());
    EXPECT_FALSE(std::filesystem::exists(world.credentials_file()));
    test::write_file(world.credentials_file(), "damaged");
    ASSERT_TRUE(logout().status.ok());
    EXPECT_FALSE(std::filesystem::exists(world.credentials_file()));
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AccountTest, LogoutWhileThePlatformIsUnreachableStillForgets) {
    // The revoke to this address fails, yet logout still succeeds and deletes the file.
    world.store_login({"http://127.0.0.1:1", "ada", "tok", "ref"});
    ASSERT_TRUE(logout().status.ok());
    EXPECT_FALSE(std::filesystem::exists(world.credentials_file()));
}

TEST_F(AccountTest, LogoutThatCannotDeleteFails) {
    // A folder at the credentials path makes the delete fail with kind failure. Removing HOME,
    // which scoped restores at teardown, then gives the fixed "HOME not set" message.
    std::filesystem::create_directories(world.credentials_file());  // a folder in its place
    auto result = logout();
    ASSERT_FALSE(result.status.ok());
    EXPECT_EQ(result.status.error().kind, ErrorKind::failure);
    EXPECT_EQ(result.status.error().message.rfind("could not clear credentials: ", 0), 0u);
    scoped.set("HOME", std::nullopt);
    auto no_home = logout();
    ASSERT_FALSE(no_home.status.ok());
    EXPECT_EQ(no_home.status.error().message, "could not clear credentials: HOME not set");
}

TEST_F(AccountTest, LogoutLeavesAServiceAccountKeyInEffect) {
    // The login has no refresh token, so logout sends nothing. With QUARN_API_TOKEN set, whoami
    // then reports the key mode, and the given API loses its trailing slash.
    world.store_login({fake.base_url(), "ada", "tok", ""});
    scoped.set("QUARN_API_TOKEN", "key");
    ASSERT_TRUE(logout().status.ok());
    EXPECT_FALSE(std::filesystem::exists(world.credentials_file()));
    auto who = whoami(true, std::string("https://api.test/"));
    ASSERT_TRUE(who.status.ok());
    EXPECT_EQ(
        who.out,
        R"({"command":"whoami","data":{"api":"https://api.test","mode":"service-account-key"},"ok":true})"
        "\n");
}

TEST_F(AccountTest, WhoamiWithoutAnySourceIsAnAuthError) {
    // adopt cleared QUARN_API_TOKEN and no login is stored, so there is no credential source at
    // all.
    auto result = whoami();
    ASSERT_FALSE(result.status.ok());
    EXPECT_EQ(result.status.error().kind, ErrorKind::auth);
    EXPECT_EQ(result.status.error().message,
              "not logged in — run `quarn login` or set QUARN_API_TOKEN");
}

TEST_F(AccountTest, WhoamiReportsAStoredKeyShapeWithoutAnyRequest) {
    // An empty account next to a stored token is reported as a service-account key, with the API
    // taken from the stored api_base.
    world.store_login({"https://stored.test", "", "tok", ""});
    auto result = whoami();
    ASSERT_TRUE(result.status.ok());
    EXPECT_EQ(result.out,
              "Account:  service-account key (QUARN_API_TOKEN)\nAPI:      https://stored.test\n");
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AccountTest, WhoamiShowsLabelApiAndSession) {
    // 3599 + 121 = 3720 seconds is 62 minutes at creation. A second passing before whoami reads
    // the clock gives 3719 seconds, which is 61 whole minutes, so both are accepted.
    const std::string token = test::jwt_expiring_in(3599 + 121);
    world.store_login({fake.base_url(), "ada", token, "ref"});
    fake.on("GET", "/v1/me", Reply::json(200, {{"display_name", "Ada L"}}));
    auto human = whoami();
    ASSERT_TRUE(human.status.ok());
    // Reads the two digits that follow "valid for ".
    const std::string minutes = human.out.substr(human.out.find("valid for ") + 10, 2);
    EXPECT_TRUE(minutes == "61" || minutes == "62") << human.out;
    EXPECT_EQ(human.out, "Account:  Ada L  (ada)\nAPI:      " + fake.base_url() +
                             "\nSession:  valid for " + minutes + "m (auto-refreshes)\n");
    EXPECT_EQ(fake.requests_to("GET", "/v1/me")[0].header("authorization"), "Bearer " + token);

    // This reply replaces the one above. With only an id and no name field, the label falls back
    // to the account "ada".
    fake.on("GET", "/v1/me", Reply::json(200, {{"id", 1}}));
    auto machine = whoami(true);
    ASSERT_TRUE(machine.status.ok());
    const json envelope = json::parse(machine.out);
    EXPECT_EQ(envelope["data"]["label"], "ada") << "no usable name: the account stands in";
    EXPECT_EQ(envelope["data"]["mode"], "session");
    EXPECT_EQ(envelope["data"]["session"], "valid");
    // 3600 + 118 = 3718 is 3720 less a two-second allowance for elapsed time.
    EXPECT_GE(envelope["data"]["expires_in_secs"].get<std::int64_t>(), 3600 + 118);
    // The envelope's keys come out in alphabetical order, so the data object starts with account
    // and then api.
    EXPECT_EQ(machine.out.rfind(R"({"command":"whoami","data":{"account":"ada","api":")", 0), 0u);
}

TEST_F(AccountTest, WhoamiWhileThePlatformIsUnreachableStillSucceeds) {
    // An opaque token gives no expiry, and the failed request gives no label. whoami still
    // succeeds, reporting unknown and nulls.
    world.store_login({"http://127.0.0.1:1", "ada", "opaque", "ref"});
    auto human = whoami();
    ASSERT_TRUE(human.status.ok());
    EXPECT_EQ(human.out, "Account:  ada\nAPI:      http://127.0.0.1:1\nSession:  unknown\n");
    auto machine = whoami(true);
    ASSERT_TRUE(machine.status.ok());
    EXPECT_EQ(
        machine.out,
        R"({"command":"whoami","data":{"account":"ada","api":"http://127.0.0.1:1",)"
        R"("expires_in_secs":null,"label":null,"mode":"session","session":"unknown"},"ok":true})"
        "\n");
}

// However long ago it expired, down to the earliest second a token can
// name, the token is reported expired.
TEST_F(AccountTest, WhoamiAfterARejectedRefreshReportsTheExpiredToken) {
    // The second exp is one above the lowest int64, so exp minus now falls below the int64 range;
    // the check expects the reported value to rest at the lowest int64.
    const std::pair<std::string, std::int64_t> cases[] = {
        {test::jwt_expiring_in(-600), -600},
        {test::make_jwt({{"exp", std::numeric_limits<std::int64_t>::min() + 1}}),
         std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& [token, at_most] : cases) {
        SCOPED_TRACE(at_most);
        world.store_login({fake.base_url(), "ada", token, "ref"});
        // The refresh is rejected, so the session is reported expired, the label stays null, and
        // /v1/me is never asked.
        fake.on("POST", "/v1/auth/cli/refresh", Reply::json(401, {}));
        auto machine = whoami(true);
        ASSERT_TRUE(machine.status.ok());
        const json data = json::parse(machine.out)["data"];
        EXPECT_EQ(data["session"], "expired");
        EXPECT_LE(data["expires_in_secs"].get<std::int64_t>(), at_most);
        EXPECT_TRUE(data["label"].is_null());
        EXPECT_TRUE(fake.requests_to("GET", "/v1/me").empty());
        auto human = whoami();
        EXPECT_NE(human.out.find("Session:  expired (will refresh on next use)\n"),
                  std::string::npos);
    }
}

TEST_F(AccountTest, WhoamiDescribesTheRefreshedToken) {
    // The stored token is opaque, so whoami refreshes it and describes the 1800-second JWT it
    // receives. The label here comes from username.
    world.store_login({fake.base_url(), "ada", "opaque", "ref"});
    fake.on("POST", "/v1/auth/cli/refresh",
            Reply::json(200, {{"token", test::jwt_expiring_in(1800)}}));
    fake.on("GET", "/v1/me", Reply::json(200, {{"username", "ada-l"}}));
    auto machine = whoami(true);
    ASSERT_TRUE(machine.status.ok());
    const json data = json::parse(machine.out)["data"];
    EXPECT_EQ(data["session"], "valid");
    EXPECT_EQ(data["label"], "ada-l");
}

}  // namespace
}  // namespace quarn
