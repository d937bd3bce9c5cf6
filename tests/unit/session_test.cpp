// The session: choosing the token's source, the stored login's file, reading
// a token's expiry, and the refresh against the fake platform.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <thread>

#include "api/session.hpp"
#include "support/quarn_env.hpp"
#include "util/atomic_file.hpp"
#include "util/file_descriptor.hpp"

namespace quarn {
namespace {

using test::FakePlatform;
using test::Reply;

// Each test gets its own fake platform and environment; SetUp runs scoped.adopt(world) before
// every test body.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { scoped.adopt(world); }

    // The stored login's base is the fake's URL, so any refresh the session makes reaches the
    // fake; the account is fixed and the refresh token defaults to r-1.
    test::StoredLogin login(std::string session_token, std::string refresh = "r-1") const {
        return {fake.base_url(), "ada@example.com", std::move(session_token), std::move(refresh)};
    }

    FakePlatform fake;
    test::QuarnEnv world;
    test::ScopedEnv scoped;
};

// Waits for a fresh wall-clock second, so an expiry computed now and judged a
// few milliseconds later is judged against the same second.
void start_of_second() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // into is how far the clock is into the current second, e.g. 12.700 s gives 700 ms.
    const auto into = now - std::chrono::duration_cast<std::chrono::seconds>(now);
    // Past the halfway mark it sleeps to just after the next second: 1000 - 700 + 5 = 305 ms,
    // waking at 13.005 s.
    if (into > std::chrono::milliseconds(500))
        std::this_thread::sleep_for(std::chrono::seconds(1) - into + std::chrono::milliseconds(5));
}

// A QUARN_API_TOKEN key beats the stored login and is trimmed of surrounding white space. Its base
// comes from the flag, then QUARN_API, then the default, with trailing slashes removed. An empty
// flag or QUARN_API is used as it is rather than falling through. The record has an empty account
// and refresh token, the shape fresh_token never refreshes.
TEST_F(SessionTest, ServiceAccountKeyIsTrimmedAndTakesTheResolvedBase) {
    world.store_login(login("stored"));
    struct Case {
        const char* name;
        std::optional<std::string> quarn_api;
        std::optional<std::string> flag;
        std::string base;
    };
    const std::vector<Case> cases = {
        {"flag slashes removed", std::nullopt, "https://x.test///", "https://x.test"},
        {"empty flag beats QUARN_API", "https://env.test", "", ""},
        {"QUARN_API", "https://env.test/", std::nullopt, "https://env.test"},
        {"empty QUARN_API", "", std::nullopt, ""},
        {"default", std::nullopt, std::nullopt, std::string(k_default_api_base)},
    };
    // Set once for all cases; only QUARN_API changes per iteration.
    scoped.set("QUARN_API_TOKEN", " \n\tkey-1 \r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A none value unsets QUARN_API, so the flag or the default applies.
        scoped.set("QUARN_API", c.quarn_api);
        auto record = load_session(c.flag);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->api_base, c.base);
        EXPECT_EQ(record->session_token, "key-1");
        EXPECT_EQ(record->account, "");
        EXPECT_EQ(record->refresh_token, "");
    }
}

// A key made only of white space, here ending in an em space, is treated as absent. The stored
// login is then used with its own base, ignoring both QUARN_API and the flag.
TEST_F(SessionTest, BlankKeyFallsBackToTheStoredLoginWhichKeepsItsBase) {
    world.store_login(login("stored"));
    scoped.set("QUARN_API_TOKEN", " \t\n\xE2\x80\x83");
    scoped.set("QUARN_API", "https://env.test");
    auto record = load_session(std::string("https://flag.test"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->api_base, fake.base_url());
    EXPECT_EQ(record->session_token, "stored");
}

// No key and no stored login: require_session fails with an auth error naming both ways to log in.
TEST_F(SessionTest, NoSourceIsAnAuthError) {
    auto session = require_session(std::nullopt);
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().kind, ErrorKind::auth);
    EXPECT_EQ(session.error().message, "not logged in — run `quarn login` or set QUARN_API_TOKEN");
}

// Accepted: an object with four string members, or a four-element array in the same order; extra
// members and trailing white space are allowed. Rejected: a missing or duplicated member, a
// non-string value, trailing text, the wrong array length, or an empty file.
TEST_F(SessionTest, ReadsTheStoredLoginStrictly) {
    struct Case {
        const char* text;
        bool loads;
    };
    const std::vector<Case> cases = {
        {R"({"api_base":"a","account":"b","session_token":"c","refresh_token":"d"})", true},
        {R"(["a","b","c","d"])", true},
        {R"({"api_base":"a","account":"b","session_token":"c","refresh_token":"d","x":1})", true},
        {"{\"api_base\":\"a\",\"account\":\"b\",\"session_token\":\"c\",\"refresh_token\":\"d\"}"
         " \n",
         true},
        {R"({"api_base":"a","session_token":"c","refresh_token":"d"})", false},
        {R"({"api_base":"a","account":"b","account":"b","session_token":"c","refresh_token":"d"})",
         false},
        {R"({"api_base":"a","account":7,"session_token":"c","refresh_token":"d"})", false},
        {R"({"api_base":"a","account":"b","session_token":"c","refresh_token":"d"} x)", false},
        {R"(["a","b","c"])", false},
        {R"(["a","b","c","d","e"])", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        test::write_file(world.credentials_file(), c.text);
        auto record = load_credentials();
        // Asserted so that a record which unexpectedly failed to load is never dereferenced below.
        ASSERT_EQ(record.has_value(), c.loads);
        if (c.loads) {
            EXPECT_EQ(record->api_base, "a");
            EXPECT_EQ(record->account, "b");
            EXPECT_EQ(record->session_token, "c");
            EXPECT_EQ(record->refresh_token, "d");
        }
    }
}

// A pipe would wait for a writer and a device may never end: neither is a
// stored login, and neither may hold the command up.
TEST_F(SessionTest, APipeOrADeviceIsNoStoredLoginAndDoesNotBlock) {
    const auto file = world.credentials_file();
    std::filesystem::create_directories(file.parent_path());
    // A FIFO owned by the test at the credentials path; a blocking read would wait forever for a
    // writer.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_FALSE(load_credentials());
    std::filesystem::remove(file);
    // Through the symlink, the path leads to an endless stream of bytes.
    std::filesystem::create_symlink("/dev/zero", file);
    EXPECT_FALSE(load_credentials());
}

// Unlike require_session, save_credentials reports a plain string error. A HOME that is not valid
// UTF-8 yields no credentials path.
TEST_F(SessionTest, WithoutAUsableHomeThereIsNoLoginAndNoSave) {
    scoped.set("HOME", std::nullopt);
    EXPECT_FALSE(load_credentials());
    auto saved = save_credentials({"a", "b", "c", "d"});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "HOME not set");
    scoped.set("HOME", "/tmp/\xff");
    EXPECT_FALSE(credentials_path().ok());
}

TEST_F(SessionTest, SavesTheExactLayoutPrivatelyCreatingTheFolder) {
    ASSERT_FALSE(std::filesystem::exists(world.home() / ".config"));
    // The account holds quotes and a non-ASCII letter, and the token holds a newline. The expected
    // text escapes quotes and the newline but keeps é as raw UTF-8.
    ASSERT_TRUE(save_credentials({"https://api.test", "ada \"the\" é", "t\n1", ""}).ok());
    EXPECT_EQ(test::read_file(world.credentials_file()),
              "{\n  \"api_base\": \"https://api.test\",\n  \"account\": \"ada \\\"the\\\" é\",\n"
              "  \"session_token\": \"t\\n1\",\n  \"refresh_token\": \"\"\n}");
    struct stat info {};
    ASSERT_EQ(::stat(world.credentials_file().c_str(), &info), 0);
    // Only the permission bits are compared; the login must be readable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Beside it only the folder's lock file, as private; no temporary file.
    const auto folder = world.credentials_file().parent_path();
    // The listing must be exactly the credentials file and the lock file, which proves no
    // temporary file is left behind.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"credentials.json", std::string(k_lock_file_name)}));
    ASSERT_EQ(::stat((folder / k_lock_file_name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The stale file has the temporary name this process's save would use. The save must still
// succeed, and it leaves no file of that name behind.
TEST_F(SessionTest, SaveReplacesAnExistingFileAndIgnoresAStaleTemporary) {
    world.store_login(login("old"));
    const auto stale =
        world.credentials_file().parent_path() / ("credentials.tmp." + std::to_string(::getpid()));
    test::write_file(stale, "junk");
    ASSERT_TRUE(save_credentials({"a", "b", "new", "d"}).ok());
    EXPECT_EQ(load_credentials()->session_token, "new");
    EXPECT_FALSE(std::filesystem::exists(stale));
}

// jwt_exp decodes the second dot-separated part as unpadded base64url and returns exp only when it
// is a JSON integer that fits int64. A missing signature part is fine, but a token with no dot is
// not. Padding, characters from the standard alphabet, a length one past a whole group, nonzero
// spare bits and trailing text all give none; trailing white space is allowed.
TEST(JwtExp, ReadsOnlyAStrictIntegerExpFromAStrictPayload) {
    using test::base64url;
    // The header only has to be present; its content is never checked.
    const std::string head = base64url("{}") + ".";
    struct Case {
        const char* name;
        std::string token;
        std::optional<std::int64_t> exp;
    };
    const std::vector<Case> cases = {
        {"plain", test::make_jwt({{"exp", 1700000000}}), 1700000000},
        {"negative", test::make_jwt({{"exp", -5}}), -5},
        {"no signature part", head + base64url(R"({"exp":9})"), 9},
        {"string", test::make_jwt({{"exp", "1700000000"}}), std::nullopt},
        {"fraction", head + base64url(R"({"exp":1.5})") + ".s", std::nullopt},
        {"exponent", head + base64url(R"({"exp":1e3})") + ".s", std::nullopt},
        {"above int64", head + base64url(R"({"exp":9223372036854775808})") + ".s", std::nullopt},
        {"int64 max", head + base64url(R"({"exp":9223372036854775807})") + ".s",
         std::int64_t{9223372036854775807}},
        {"padding", head + base64url(R"({"exp":12})") + "==.s", std::nullopt},
        {"standard alphabet", head + "eyJleHAiOj+9.s", std::nullopt},
        {"slash", head + "eyJleHAiO/F9.s", std::nullopt},
        {"dangling character", head + base64url(R"({"exp":1})") + "A.s", std::nullopt},
        {"stray bits", head + "eyJleHAiOjEyfR.s", std::nullopt},
        {"no dot", base64url(R"({"exp":1})"), std::nullopt},
        {"payload not an object", head + base64url("[1]") + ".s", std::nullopt},
        {"trailing text", head + base64url(R"({"exp":1} x)") + ".s", std::nullopt},
        {"trailing white space", head + base64url("{\"exp\":3} \n") + ".s", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jwt_exp(c.token), c.exp);
    }
    // "eyJleHAiOjEyfQ" is {"exp":12}: the last character carries four unused
    // bits, which must be zero ("R" sets one).
    EXPECT_EQ(jwt_exp(head + "eyJleHAiOjEyfQ.s"), 12);
}

// --- refresh ---

TEST_F(SessionTest, AServiceAccountShapeIsNeverRefreshed) {
    // An empty account and refresh token make the token count as a key: it is returned as it is
    // and no request is sent.
    Credentials record{fake.base_url(), "", "whatever", ""};
    auto token = fresh_token(record);
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(token.value(), "whatever");
    EXPECT_TRUE(fake.requests().empty());
}

// Together with the next test this pins the threshold: 121 seconds left means no refresh, while
// 120 seconds left means a refresh.
TEST_F(SessionTest, ATokenMoreThan120SecondsFromExpiryIsUsedAsIs) {
    start_of_second();
    const std::string token = test::jwt_expiring_in(121);
    world.store_login(login(token));
    auto session = require_session(std::nullopt);
    ASSERT_TRUE(session.ok()) << session.error().message;
    EXPECT_EQ(session->token, token);
    // The session's base comes from the stored login, not from any environment default.
    EXPECT_EQ(session->api_base, fake.base_url());
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(SessionTest, ATokenAtMost120SecondsFromExpiryOrUnreadableIsRefreshedAndSaved) {
    // Exactly at the threshold, expired an hour ago, and not a JWT at all: each is refreshed.
    for (const std::string& old :
         {test::jwt_expiring_in(120), test::jwt_expiring_in(-3600), std::string("opaque")}) {
        SCOPED_TRACE(old);
        // Quotes in the refresh token check that the request body escapes them.
        world.store_login(login(old, "r-\"1\""));
        // The reply's refresh_token is not adopted: the saved login below keeps r-"1".
        fake.on("POST", "/v1/auth/cli/refresh",
                Reply::json(200, {{"token", "new-token"}, {"refresh_token", "ignored"}}));
        auto session = require_session(std::nullopt);
        ASSERT_TRUE(session.ok()) << session.error().message;
        EXPECT_EQ(session->token, "new-token");

        const auto sent = fake.requests_to("POST", "/v1/auth/cli/refresh").back();
        EXPECT_EQ(sent.body, R"({"refresh_token":"r-\"1\""})");
        EXPECT_EQ(sent.header("content-type"), "application/json");
        // The refresh is sent without a bearer header; it relies only on the refresh token in the
        // body.
        EXPECT_FALSE(sent.header("authorization"));

        // Only the session token changes in the saved file; the file keeps owner-only permissions.
        EXPECT_EQ(test::read_file(world.credentials_file()),
                  test::stored_login_text(login("new-token", "r-\"1\"")));
        struct stat info {};
        ASSERT_EQ(::stat(world.credentials_file().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

// A non-2xx status gives "refresh rejected" with its code and reason, and 599 has no known reason
// text. A body that is not JSON, lacks a string token or repeats token gives "bad refresh
// response". No answer gives "refresh request failed".
TEST_F(SessionTest, RefreshFailuresAreAuthErrorsWithTheirMessages) {
    struct Case {
        const char* name;
        Reply reply;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {"rejected", Reply::json(401, {{"detail", "nope"}}),
         "refresh rejected (401 Unauthorized) — run `quarn login`"},
        {"unknown status", Reply::json(599, {}),
         "refresh rejected (599 <unknown status code>) — run `quarn login`"},
        {"no token member", Reply::json(200, {{"access_token", "t"}}), "bad refresh response: "},
        {"token not a string", Reply::json(200, {{"token", 5}}), "bad refresh response: "},
        {"duplicate token", Reply{200, {}, R"({"token":"a","token":"b"})", {}, {}, false},
         "bad refresh response: "},
        {"not JSON", Reply::text(200, "ok"), "bad refresh response: "},
        {"no answer", Reply::drop(), "refresh request failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.store_login(login("opaque"));
        fake.on("POST", "/v1/auth/cli/refresh", c.reply);
        auto session = require_session(std::nullopt);
        ASSERT_FALSE(session.ok());
        EXPECT_EQ(session.error().kind, ErrorKind::auth);
        // rfind with position 0 only matches at the start, so this is a prefix check.
        EXPECT_EQ(session.error().message.rfind(c.prefix, 0), 0u) << session.error().message;
        // The stored login is still the one from before the attempt, byte for byte.
        EXPECT_EQ(test::read_file(world.credentials_file()),
                  test::stored_login_text(login("opaque")))
            << "a failed refresh leaves the stored login alone";
    }
}

TEST_F(SessionTest, ARefreshThatCannotBeSavedIsReportedAndTheTokenStaysInTheRecord) {
    // Root ignores permissions, so the write is made impossible instead: a
    // folder stands where the write's temporary file should be made.
    world.store_login({fake.base_url(), "ada", "opaque", "r-1"});
    // A directory at the temporary file's name makes the write fail even when run as root.
    std::filesystem::create_directory(world.credentials_file().parent_path() /
                                      ("credentials.tmp." + std::to_string(::getpid())));
    fake.on("POST", "/v1/auth/cli/refresh", Reply::json(200, {{"token", "fresh"}}));
    Credentials record{fake.base_url(), "ada", "opaque", "r-1"};
    auto token = fresh_token(record);
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().rfind("could not persist refreshed token: ", 0), 0u) << token.error();
    // The caller's record holds the fresh token although saving it failed.
    EXPECT_EQ(record.session_token, "fresh");
    EXPECT_EQ(test::read_file(world.credentials_file()),
              test::stored_login_text({fake.base_url(), "ada", "opaque", "r-1"}));
}

// While the platform answers a refresh, another process may log out or log
// in; the refresh handler plays that process. The answer is written back only
// over the login it renewed, and the command uses the fresh token either way.
TEST_F(SessionTest, ARefreshWritesBackOnlyOverTheLoginItRenewed) {
    struct Case {
        const char* name;
        std::optional<test::StoredLogin> meanwhile;  // none: the file is removed
        std::optional<test::StoredLogin> left;       // none: no file afterwards
    };
    const test::StoredLogin bob{fake.base_url(), "bob", "tok-b", "r-b"};
    const test::StoredLogin ada_again = login("tok-2", "r-2");
    // The file is overwritten only in the cases that keep account ada and refresh token r-1,
    // whatever session token they hold. A different account, a new refresh token or a deleted file
    // is left as the other process made it.
    const std::vector<Case> cases = {
        {"unchanged", login("opaque"), login("fresh")},
        {"renewed by another command", login("renewed-elsewhere"), login("fresh")},
        {"logged out", std::nullopt, std::nullopt},
        {"another account logged in", bob, bob},
        {"the same account logged in again", ada_again, ada_again},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.store_login(login("opaque"));
        // Runs while the refresh is in flight, so the file changes between reading the login and
        // writing it back.
        fake.on("POST", "/v1/auth/cli/refresh", [&](const test::RecordedRequest&) {
            if (c.meanwhile) {
                world.store_login(*c.meanwhile);
            } else {
                std::filesystem::remove(world.credentials_file());
            }
            return Reply::json(200, {{"token", "fresh"}});
        });
        auto session = require_session(std::nullopt);
        ASSERT_TRUE(session.ok()) << session.error().message;
        EXPECT_EQ(session->token, "fresh");
        if (c.left) {
            EXPECT_EQ(test::read_file(world.credentials_file()), test::stored_login_text(*c.left));
        } else {
            EXPECT_FALSE(std::filesystem::exists(world.credentials_file()));
        }
    }
}

// Every reader takes the stored login only up to 1 MiB; a token that would
// make it larger is refused before anything is written, so the login on file
// stays as it was and keeps working. A login of exactly 1 MiB is stored.
TEST_F(SessionTest, ARefreshedTokenTooLargeToReadBackIsRefused) {
    // room is the number of token bytes that fit: the limit minus a stored login with an empty
    // token. A token of exactly room bytes makes the login exactly 1 MiB.
    const std::size_t room = k_small_file_limit - test::stored_login_text(login("", "r-1")).size();
    struct Case {
        const char* name;
        std::size_t token_size;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"exactly the limit", room, true},
        {"one byte more", room + 1, false},
        {"1.5 MiB", std::size_t{3} << 19, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.store_login(login("opaque"));
        const std::string token(c.token_size, 't');
        fake.on("POST", "/v1/auth/cli/refresh", Reply::json(200, {{"token", token}}));
        const auto session = require_session(std::nullopt);
        EXPECT_EQ(session.ok(), c.stored);
        // Compared as a flag: a failure should not print a megabyte.
        const auto later = load_credentials();
        EXPECT_TRUE(later) << "a later command would find no login";
        EXPECT_TRUE(later && later->session_token == (c.stored ? token : "opaque"));
        if (session.ok()) continue;
        EXPECT_EQ(session.error().kind, ErrorKind::auth);
        // The reported size is the whole login: token_size - room + limit. For "one byte more"
        // that is 1048576 + 1 = 1048577 bytes.
        EXPECT_EQ(session.error().message,
                  "could not persist refreshed token: the login is " +
                      std::to_string(c.token_size - room + k_small_file_limit) +
                      " bytes, more than the 1 MiB that credentials.json may hold");
    }
}

TEST_F(SessionTest, ARefreshThatCannotReachThePlatformIsAnAuthErrorNotNetwork) {
    // An address where the request cannot reach the platform; the error keeps the same prefix as a
    // dropped answer in the table above.
    Credentials record{"http://127.0.0.1:1", "ada", "opaque", "r-1"};
    auto token = fresh_token(record);
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().rfind("refresh request failed: ", 0), 0u) << token.error();
}

}  // namespace
}  // namespace quarn
