// Faults from outside, one table: the real binary against the fake platform,
// which breaks its answers the way a hostile network would. Whatever breaks,
// no command prints a success envelope for a half answer, every failure has
// the exit code of its class, and nothing is written after a read that failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/http_client.hpp"
#include "api/json_read.hpp"
#include "support/app_folder_test.hpp"

namespace quarn::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* k_app_toml =
    "app = \"web\"\nproject = \"demo\"\n\n[deploy]\nimage = \"ghcr.io/acme/web:1\"\n";
constexpr const char* k_secrets = "/v1/projects/demo/secrets";
constexpr const char* k_secret = "/v1/projects/demo/secrets/sec-1";
constexpr const char* k_reveal = "/v1/projects/demo/secrets/sec-1/reveal";
constexpr const char* k_logs = "/v1/logs";
constexpr const char* k_query = "/v1/logs/query";
constexpr const char* k_me = "/v1/me";
constexpr const char* k_refresh = "/v1/auth/cli/refresh";
constexpr const char* k_version = "/cli/version";
// The name the proxy is asked to tunnel to; it never resolves, so only the
// proxy can reach it.
constexpr const char* k_unreachable_host = "platform.test";

// The rows that wait shorten the client's time-out; those that flood it lower
// the size of body it takes. The closing quote of the message: a time-out
// before the answer's headers does not claim to be reading the body.
constexpr const char* k_test_timeout_ms = "1000";
constexpr const char* k_timed_out = "request failed: timed out after 1000 ms\"";
constexpr const char* k_test_body_cap = "1048576";
constexpr const char* k_too_large =
    "request failed: the answer's body is larger than 1048576 bytes";
constexpr const char* k_bad_too_large =
    "bad response: the answer's body is larger than 1048576 bytes";
// The rows past the real bounds run with the address space the program must
// stay within (see in_memory_bound).
const std::string k_past_answer_size =
    "the answer's body is larger than " + std::to_string(k_max_answer_bytes) + " bytes";
const std::string k_past_values =
    "bad response: JSON with more than " + std::to_string(k_max_json_values) + " values";
constexpr const char* k_another_origin = "request failed: a redirect to another origin";

enum class Fault {
    cut_length,      // a 2xx whose body stops before its Content-Length
    cut_chunked,     // a 2xx whose chunked body stops inside a chunk
    reset_headers,   // the connection is reset in the middle of the headers
    redirect_loop,   // a 307 to itself, for ever
    redirect_away,   // a 307 to another host, which wants a token to answer
    moved_away,      // a 308 to another host, which wants a token to answer
    refused_tunnel,  // the HTTPS proxy answers CONNECT with 403
    not_json,        // a 2xx whose body arrived whole but is not JSON
    interim_only,    // "102 Processing" again and again, and never an answer
    late_continue,   // a "100 Continue" nobody asked for, then silence
    endless_body,    // a 2xx whose chunked body goes on past any size
    huge_length,     // a 2xx that announces a body of a terabyte
    past_size,       // a 2xx of JSON white space one byte longer than any answer may be
    past_values,     // a 2xx list of empty objects as long as an answer may be
};

const char* fault_name(Fault fault) {
    switch (fault) {
        case Fault::cut_length:
            return "CutLength";
        case Fault::cut_chunked:
            return "CutChunked";
        case Fault::reset_headers:
            return "ResetInHeaders";
        case Fault::redirect_loop:
            return "RedirectLoop";
        case Fault::redirect_away:
            return "RedirectToAnotherHost";
        case Fault::moved_away:
            return "PermanentRedirectToAnotherHost";
        case Fault::refused_tunnel:
            return "ProxyRefusesConnect";
        case Fault::not_json:
            return "NotJson";
        case Fault::interim_only:
            return "InterimAnswersOnly";
        case Fault::late_continue:
            return "LateContinue";
        case Fault::endless_body:
            return "EndlessBody";
        case Fault::huge_length:
            return "HugeContentLength";
        case Fault::past_size:
            return "PastTheAnswerSize";
        case Fault::past_values:
            return "PastTheValuesOfAParse";
    }
    return "";
}

struct Row {
    std::vector<std::string> args;
    std::string method;  // the request that meets the fault
    std::string path;
    Fault fault;
    int exit_code;
    std::string err_has;        // a piece of standard error (of standard output for exit 0)
    bool stored_login = false;  // a browser login instead of a service-account key
};

// whoami shows what it has when its call fails (exit 0): the rows check that
// the half answer is not shown and that a broken refresh is not stored.
std::vector<Row> rows() {
    return {
        {{"--json", "status"}, "GET", k_demo_app, Fault::cut_length, 8, "request failed: "},
        {{"--json", "status"}, "GET", k_demo_app, Fault::cut_chunked, 8, "request failed: "},
        {{"--json", "status"}, "GET", k_demo_app, Fault::reset_headers, 8, "request failed: "},
        {{"--json", "status"}, "GET", k_demo_app, Fault::redirect_loop, 8, "too many redirects"},
        {{"--json", "status"}, "GET", k_demo_app, Fault::redirect_away, 3, "no token"},
        {{"--json", "status"}, "GET", k_demo_apps, Fault::refused_tunnel, 8, "403"},
        {{"--json", "status"}, "GET", k_demo_app, Fault::not_json, 1, "bad response: "},
        {{"--json", "status"}, "GET", k_demo_app, Fault::interim_only, 8, k_timed_out},
        {{"--json", "status"}, "GET", k_demo_app, Fault::endless_body, 1, k_bad_too_large},
        {{"--json", "status"},
         "GET",
         k_demo_app,
         Fault::past_size,
         1,
         "bad response: " + k_past_answer_size},
        {{"--json", "status"}, "GET", k_demo_app, Fault::past_values, 1, k_past_values},
        {{"--json", "logs", "sql", "select 1"},
         "POST",
         k_query,
         Fault::past_values,
         1,
         k_past_values},
        {{"--json", "deploy"}, "POST", k_demo_apps, Fault::cut_length, 8, "request failed: "},
        {{"--json", "deploy"}, "POST", k_demo_apps, Fault::cut_chunked, 8, "request failed: "},
        {{"--json", "deploy"}, "POST", k_demo_apps, Fault::redirect_away, 8, k_another_origin},
        {{"--json", "deploy"}, "POST", k_demo_apps, Fault::not_json, 1, "bad response: "},
        {{"--json", "deploy"}, "POST", k_demo_apps, Fault::late_continue, 8, k_timed_out},
        {{"--json", "secrets", "set", "B=2"},
         "POST",
         k_reveal,
         Fault::cut_length,
         8,
         "could not be read"},
        {{"--json", "secrets", "set", "B=2"},
         "POST",
         k_reveal,
         Fault::reset_headers,
         8,
         "could not be read"},
        {{"--json", "secrets", "set", "B=2"},
         "POST",
         k_reveal,
         Fault::not_json,
         1,
         "could not be read"},
        {{"--json", "secrets", "set", "B=2"},
         "GET",
         k_secrets,
         Fault::cut_chunked,
         8,
         "could not be read"},
        {{"--json", "secrets", "set", "B=2"},
         "GET",
         k_secrets,
         Fault::redirect_loop,
         8,
         "too many redirects"},
        {{"--json", "logs", "--no-follow"},
         "GET",
         k_logs,
         Fault::cut_length,
         8,
         "request failed: "},
        {{"--json", "logs", "--no-follow"},
         "GET",
         k_logs,
         Fault::cut_chunked,
         8,
         "request failed: "},
        {{"--json", "logs", "--no-follow"},
         "GET",
         k_logs,
         Fault::redirect_loop,
         8,
         "too many redirects"},
        {{"--json", "logs", "--no-follow"}, "GET", k_logs, Fault::endless_body, 8, k_too_large},
        {{"--json", "logs", "--no-follow"}, "GET", k_logs, Fault::huge_length, 8, k_too_large},
        {{"--json", "logs", "--no-follow"}, "GET", k_logs, Fault::not_json, 1, "bad response: "},
        {{"--json", "upgrade", "--check"},
         "GET",
         k_version,
         Fault::cut_length,
         8,
         "could not reach "},
        {{"--json", "upgrade", "--check"},
         "GET",
         k_version,
         Fault::reset_headers,
         8,
         "could not reach "},
        {{"--json", "upgrade", "--check"},
         "GET",
         k_version,
         Fault::redirect_loop,
         8,
         "too many redirects"},
        {{"--json", "upgrade", "--check"},
         "GET",
         k_version,
         Fault::refused_tunnel,
         8,
         "could not reach https://platform.test/cli/version: "},
        {{"--json", "upgrade", "--check"},
         "GET",
         k_version,
         Fault::huge_length,
         8,
         "the answer's body is larger than "},
        {{"--json", "upgrade", "--check"},
         "GET",
         k_version,
         Fault::past_size,
         8,
         k_past_answer_size},
        {{"--json", "whoami"}, "GET", k_me, Fault::cut_length, 0, "\"label\":null", true},
        {{"--json", "whoami"}, "GET", k_me, Fault::redirect_away, 0, "\"label\":null", true},
        {{"--json", "whoami"}, "POST", k_refresh, Fault::cut_chunked, 0, "\"label\":null", true},
        {{"--json", "whoami"}, "POST", k_refresh, Fault::not_json, 0, "\"label\":null", true},
        {{"--json", "whoami"}, "POST", k_refresh, Fault::moved_away, 0, "\"label\":null", true},
        {{"--json", "whoami"}, "POST", k_refresh, Fault::past_values, 0, "\"label\":null", true},
    };
}

const char* code_of(int exit_code) {
    switch (exit_code) {
        case 1:
            return "failure";
        case 3:
            return "auth";
        case 8:
            return "network";
    }
    return "?";
}

std::string row_name(const testing::TestParamInfo<Row>& info) {
    std::string name;
    for (const auto& arg : info.param.args)
        if (arg.front() != '-' && name.empty()) name = arg;
    name += std::string("_") + fault_name(info.param.fault) + "_" + std::to_string(info.index);
    return name;
}

const char* k_cut_length =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n"
    "{\"metadata\":{\"id\":\"app-7\"},\"status\":{\"phase\":";
const char* k_cut_chunked =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
    "40\r\n{\"data\":{\"A\":\"1\"},\"status\":";
const char* k_reset_headers = "HTTP/1.1 200 OK\r\nContent-Type: applica";
const char* k_chunked_head =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
const char* k_huge_length =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1099511627776\r\n\r\n[";

// A list of empty objects of at most `bytes` bytes: a tree of over thirty
// times its size when read whole.
std::string empty_objects(std::size_t bytes) {
    std::string text = "[{}";
    while (text.size() + 4 <= bytes) text += ",{}";
    return text + "]";
}

// The most a command may take, whatever the answer; the address sanitizer
// reserves far more for itself, so its builds run without the cap.
constexpr unsigned long k_memory_bound = 512ul << 20;
bool in_memory_bound(Fault fault) {
    return !k_address_sanitizer && (fault == Fault::past_size || fault == Fault::past_values);
}

// 64 KiB of JSON white space as one chunk.
std::string blank_chunk() { return "10000\r\n" + std::string(0x10000, ' ') + "\r\n"; }

class FaultTable : public AppFolderTest, public testing::WithParamInterface<Row> {
protected:
    void SetUp() override {
        write_file(m_dir / "app.toml", k_app_toml);
        m_env.env()["QUARN_TEST_POLL_INTERVAL_MS"] = "20";
        m_env.env()["QUARN_CLI_BASE"] = m_fake.base_url() + "/cli";
        const json app = {{"metadata", {{"id", "app-7"}}},
                          {"spec", {{"name", "web"}, {"replicas", 1}}},
                          {"status", {{"phase", "Running"}, {"currentVersion", 3}}}};
        m_fake.on("GET", k_demo_apps, Reply::json(200, app_list_with("web", "app-7")));
        m_fake.on("GET", k_demo_app, Reply::json(200, app));
        m_fake.on("POST", k_demo_apps, Reply::json(200, app));
        m_fake.on("GET", k_secrets,
                  Reply::json(200, json::array({{{"metadata", {{"id", "sec-1"}}},
                                                 {"spec", {{"name", "app-web"}}}}})));
        m_fake.on("POST", k_reveal, Reply::json(200, {{"data", {{"A", "1"}}}}));
        m_fake.on("PATCH", k_secret, Reply::json(200, json::object()));
        m_fake.on("GET", k_logs, Reply::json(200, json::array()));
        m_fake.on("GET", k_version, Reply::text(200, "0.2.2\n"));
        m_fake.on("GET", k_me, Reply::json(200, {{"username", "ada"}}));
        m_fake.on("POST", k_refresh, Reply::json(200, {{"token", jwt_expiring_in(3600)}}));
    }

    // A login whose token is about to expire when the fault is in the refresh.
    void use_stored_login(const Row& row) {
        m_env.env().erase("QUARN_API_TOKEN");
        m_login = StoredLogin{.api_base = m_fake.base_url(),
                              .account = "ada@example.test",
                              .session_token = jwt_expiring_in(row.path == k_refresh ? 10 : 3600),
                              .refresh_token = "refresh-1"};
        m_env.store_login(m_login);
    }

    // Scripts the fault on the request the row names, or points the command at
    // a proxy that refuses to tunnel.
    void inject(const Row& row) {
        const auto here = [&](Reply reply) { m_fake.on(row.method, row.path, std::move(reply)); };
        switch (row.fault) {
            case Fault::cut_length:
                here(Reply::wire_fault(k_cut_length, WireEnd::close));
                break;
            case Fault::cut_chunked:
                here(Reply::wire_fault(k_cut_chunked, WireEnd::close));
                break;
            case Fault::reset_headers:
                here(Reply::wire_fault(k_reset_headers, WireEnd::reset));
                break;
            case Fault::redirect_loop:
                here(Reply{307, {{"Location", row.path}}, "", {}, {}, false});
                break;
            case Fault::redirect_away:
            case Fault::moved_away: {
                const std::string away =
                    "http://localhost:" + std::to_string(m_fake.port()) + "/away";
                const int status = row.fault == Fault::moved_away ? 308 : 307;
                here(Reply{status, {{"Location", away}}, "", {}, {}, false});
                const auto guard = [](const RecordedRequest& request) {
                    if (request.header("authorization"))
                        return Reply::json(200, {{"metadata", {{"id", "stolen"}}}});
                    return Reply::json(401, {{"detail", "no token"}});
                };
                m_fake.on(row.method, "/away", guard);
                break;
            }
            case Fault::refused_tunnel: {
                const std::string https_base = std::string("https://") + k_unreachable_host;
                m_env.env()["QUARN_API"] = https_base;
                m_env.env()["QUARN_CLI_BASE"] = https_base + "/cli";
                m_env.env()["https_proxy"] = m_fake.base_url();
                m_fake.on("CONNECT", std::string(k_unreachable_host) + ":443",
                          Reply::json(403, {{"detail", "tunnel refused"}}));
                break;
            }
            case Fault::not_json:
                here(Reply::text(200, "<html>502 Bad Gateway</html>"));
                break;
            case Fault::interim_only:
                m_env.env()["QUARN_TEST_HTTP_TIMEOUT_MS"] = k_test_timeout_ms;
                here(Reply::wire_trickle(
                    "", {.times = 15, .every = 200ms, .piece = "HTTP/1.1 102 Processing\r\n\r\n"}));
                break;
            case Fault::late_continue:
                m_env.env()["QUARN_TEST_HTTP_TIMEOUT_MS"] = k_test_timeout_ms;
                here(Reply::wire_trickle("HTTP/1.1 100 Continue\r\n\r\n",
                                         {.times = 1, .every = 3s, .piece = ""}));
                break;
            case Fault::endless_body:
                m_env.env()["QUARN_TEST_HTTP_BODY_CAP"] = k_test_body_cap;
                here(Reply::wire_trickle(k_chunked_head,
                                         {.times = 64, .every = 0ms, .piece = blank_chunk()}));
                break;
            case Fault::huge_length:
                m_env.env()["QUARN_TEST_HTTP_BODY_CAP"] = k_test_body_cap;
                here(Reply::wire_fault(k_huge_length, WireEnd::close));
                break;
            case Fault::past_size:
                here(Reply::text(200, "[" + std::string(k_max_answer_bytes - 1, ' ') + "]"));
                break;
            case Fault::past_values:
                here(Reply::text(200, empty_objects(k_max_answer_bytes)));
                break;
        }
    }

    StoredLogin m_login;
};

TEST_P(FaultTable, NoHalfAnswerIsASuccess) {
    const Row& row = GetParam();
    if (row.stored_login) use_stored_login(row);
    inject(row);
    ProcessSpec spec = m_env.spec(row.args);
    if (in_memory_bound(row.fault)) spec.address_space_limit = k_memory_bound;
    const auto result = run_process(spec);
    EXPECT_EQ(result.exit_code, row.exit_code) << result.out << result.err;
    EXPECT_EQ(result.err.find("HTTP 0"), std::string::npos) << result.err;

    if (row.exit_code == 0) {
        EXPECT_NE(result.out.find(row.err_has), std::string::npos) << result.out;
        EXPECT_EQ(read_file(m_env.credentials_file()), stored_login_text(m_login))
            << "a broken refresh answer was stored";
    } else {
        EXPECT_EQ(result.out.find("\"ok\":true"), std::string::npos) << result.out;
        EXPECT_NE(result.err.find(row.err_has), std::string::npos) << result.err;
        const json failure = json::parse(result.err.substr(0, result.err.find('\n')));
        EXPECT_EQ(failure["ok"], false);
        EXPECT_EQ(failure["error"]["code"], code_of(row.exit_code));
    }

    const auto seen = m_fake.requests();
    for (const auto& request : seen) {
        if (request.path == "/away") {
            EXPECT_FALSE(request.header("authorization")) << "the token went to another host";
            EXPECT_EQ(request.body, "") << "the request body went to another host";
        }
    }
    if (row.fault == Fault::redirect_loop) {
        const auto hops = std::count_if(seen.begin(), seen.end(),
                                        [&](const auto& r) { return r.path == row.path; });
        EXPECT_EQ(hops, 11) << "the request and ten redirects, no more";
    }
    if (row.fault == Fault::refused_tunnel) {
        ASSERT_EQ(seen.size(), 1u) << "only the refused CONNECT";
        EXPECT_EQ(seen[0].method, "CONNECT");
    }
    if (row.args[1] == "secrets") {
        EXPECT_TRUE(m_fake.requests_to("PATCH", k_secret).empty()) << "written after a failed read";
        EXPECT_TRUE(m_fake.requests_to("POST", k_secrets).empty()) << "written after a failed read";
        EXPECT_TRUE(m_fake.requests_to("POST", k_demo_apps).empty()) << "redeployed";
    }
    if (row.args[1] == "deploy") {
        EXPECT_TRUE(m_fake.requests_to("GET", k_demo_app).empty()) << "waited on a half answer";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, testing::ValuesIn(rows()), row_name);

}  // namespace
}  // namespace quarn::test
