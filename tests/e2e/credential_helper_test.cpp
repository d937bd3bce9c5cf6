// The credential-helper protocol as container tools drive it: the binary
// started under the helper's link name, or through the hidden command.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process.hpp"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* k_not_logged_in =
    "not logged in — run `quarn login` or set QUARN_API_TOKEN\n";

// A home without a login, and the helper's link to the built binary.
class CredentialHelper : public testing::Test {
protected:
    CredentialHelper() {
        fs::create_directories(m_dir / "home");
        fs::create_directories(m_dir / "bin");
        fs::create_symlink(QUARN_BINARY, m_dir / "bin" / "docker-credential-quarn");
    }

    ProcessResult helper(std::vector<std::string> args, std::string input = {},
                         std::map<std::string, std::string> extra = {}) {
        ProcessSpec spec;
        spec.program = (m_dir / "bin" / "docker-credential-quarn").string();
        spec.args = std::move(args);
        spec.env = base_env();
        spec.env["HOME"] = (m_dir / "home").string();
        for (auto& [name, value] : extra) spec.env[name] = value;
        spec.stdin_data = std::move(input);
        return run_process(spec);
    }

    void store_login(const std::string& session_token, const std::string& refresh_token) {
        fs::create_directories(m_dir / "home" / ".config" / "quarn");
        write_file(m_dir / "home" / ".config" / "quarn" / "credentials.json",
                   "{\n  \"api_base\": \"http://127.0.0.1:9\",\n  \"account\": \"ada\",\n"
                   "  \"session_token\": \"" +
                       session_token + "\",\n  \"refresh_token\": \"" + refresh_token + "\"\n}");
    }

    TempDir m_dir;
};

// A JWT-shaped token that expires in 2100 ({"exp":4102444800}); the client
// never checks its signature.
constexpr const char* k_unexpired_jwt = "eyJhbGciOiJub25lIn0.eyJleHAiOjQxMDI0NDQ4MDB9.sig";

TEST_F(CredentialHelper, VerbsWithoutALogin) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    };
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
        const ProcessResult r = helper(c.args, "{\"ServerURL\":\"x\"}");
        EXPECT_EQ(r.exit_code, c.code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(CredentialHelper, GetAnswersAKeyAsApikeyWithTheTrimmedServerUrl) {
    const ProcessResult r =
        helper({"get"}, " \n https://reg.example \n", {{"QUARN_API_TOKEN", "  key-123\n"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              R"({"Secret":"key-123","ServerURL":"https://reg.example","Username":"_apikey"})"
              "\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CredentialHelper, GetAnswersAStoredLoginAsToken) {
    const std::string jwt = k_unexpired_jwt;
    store_login(jwt, "refresh-1");
    const ProcessResult r = helper({"get"}, "reg.example");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, R"({"Secret":")" + jwt +
                         R"(","ServerURL":"reg.example","Username":"_token"})"
                         "\n");
}

TEST_F(CredentialHelper, StoredLoginWithoutRefreshTokenIsAnApikey) {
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
    const ProcessResult r = helper({"get"}, "reg\xff.example", {{"QUARN_API_TOKEN", "k"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, R"({"Secret":"k","ServerURL":"","Username":"_apikey"})"
                     "\n");
}

TEST_F(CredentialHelper, HiddenCommandSpeaksOnlyTheProtocol) {
    ProcessSpec spec;
    spec.args = {"--json", "credential-helper", "list"};
    spec.env = base_env();
    spec.env["HOME"] = (m_dir / "home").string();
    ProcessResult r = run_process(spec);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "{}");

    spec.args = {"--json", "credential-helper", "get"};
    r = run_process(spec);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, k_not_logged_in);
}

}  // namespace
}  // namespace quarn::test
