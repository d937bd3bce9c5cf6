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
constexpr const char* k_stats = "/v1/logs/stats";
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
// The rows past the real bounds, and those of answers near them, run with the
// address space the program must stay within (see in_memory_bound).
const std::string k_past_answer_size =
    "the answer's body is larger than " + std::to_string(k_max_answer_bytes) + " bytes";
const std::string k_past_text_answer_size = "bad response: the answer's body is larger than " +
                                            std::to_string(k_max_text_answer_bytes) + " bytes";
const std::string k_past_values = "bad response: " + json_too_large_description();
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
    huge_values,     // a 2xx list of empty objects of 100 MB
    zeros,           // a 2xx list of zeros as long as an answer may be: a tree at its bound
    huge_not_found,  // a 404 whose HTML body is 17 MB
    // 2xx analytical answers of ordinary size, compact with their keys in
    // order (so printed in JSON mode as they came):
    sql_12mb,      // 220,000 rows of 4 columns
    sql_17mb,      // 300,000 rows of 4 columns
    sql_64mib,     // rows of 4 columns, just under 64 MiB
    stats_400000,  // 400,000 buckets (9 MB)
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
            return "PastTheTreeOfAParse";
        case Fault::huge_values:
            return "HundredMegabytesOfEmptyObjects";
        case Fault::zeros:
            return "ZerosAsLongAsAnAnswer";
        case Fault::huge_not_found:
            return "HugeNotFound";
        case Fault::sql_12mb:
            return "SqlOf12MB";
        case Fault::sql_17mb:
            return "SqlOf17MB";
        case Fault::sql_64mib:
            return "SqlOf64MiB";
        case Fault::stats_400000:
            return "StatsOf400000Buckets";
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
        {{"--json", "status"},
         "GET",
         k_demo_app,
         Fault::huge_values,
         1,
         "bad response: " + k_past_answer_size},
        {{"--json", "status"}, "GET", k_demo_app, Fault::huge_not_found, 4, "HTTP 404 Not Found"},
        {{"--json", "status"},
         "POST",
         k_refresh,
         Fault::huge_not_found,
         3,
         "refresh rejected (404 Not Found) — run `quarn login`",
         true},
        {{"--json", "status"}, "GET", k_demo_app, Fault::zeros, 0, "\"ok\":true"},
        {{"--json", "logs", "sql", "select 1"},
         "POST",
         k_query,
         Fault::huge_values,
         1,
         k_past_text_answer_size},
        {{"--json", "logs", "sql", "select 1"}, "POST", k_query, Fault::past_values, 0, "[{},{}"},
        {{"--json", "logs", "sql", "select 1"}, "POST", k_query, Fault::sql_12mb, 0, "\"rows\""},
        {{"--json", "logs", "sql", "select 1"}, "POST", k_query, Fault::sql_17mb, 0, "\"rows\""},
        {{"--json", "logs", "sql", "select 1"}, "POST", k_query, Fault::sql_64mib, 0, "\"rows\""},
        {{"logs", "sql", "select 1"}, "POST", k_query, Fault::sql_64mib, 0, "level  n "},
        {{"--json", "logs", "sql", "select 1"},
         "POST",
         k_query,
         Fault::huge_not_found,
         4,
         "HTTP 404 Not Found"},
        {{"--json", "logs", "stats", "--buckets", "400000"},
         "GET",
         k_stats,
         Fault::stats_400000,
         0,
         "\"buckets\""},
        {{"logs", "stats", "--buckets", "400000"},
         "GET",
         k_stats,
         Fault::stats_400000,
         0,
         "rows\n"},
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
        case 4:
            return "not_found";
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

std::string repeat_text(std::string_view text, std::size_t count) {
    std::string out;
    out.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += text;
    return out;
}

// A list of empty objects of at most `bytes` bytes: a tree of over twenty
// times its size when read whole.
std::string empty_objects(std::size_t bytes) {
    std::string text = "[{}";
    while (text.size() + 4 <= bytes) text += ",{}";
    return text + "]";
}

// One row of four short values, compact with its keys in order.
void append_sql_row(std::string& text, std::size_t n) {
    if (n > 0) text += ',';
    text += R"({"level":")" + std::string(n % 7 == 0 ? "error" : "info") + R"(","n":)" +
            std::to_string(n) + R"(,"svc":"api-)" + std::to_string(n % 13) + R"(","ts":)" +
            std::to_string(1718000000000000000 + n * 1000) + "}";
}

// The result of an ordinary SQL statement: `rows` rows, or as many as fit in
// `bytes`.
std::string sql_answer(std::size_t rows, std::size_t bytes = SIZE_MAX) {
    std::string text = R"({"columns":["level","n","svc","ts"],"rows":[)";
    for (std::size_t n = 0; n < rows && text.size() + 80 < bytes; ++n) append_sql_row(text, n);
    return text + "]}";
}

// A histogram of `count` buckets, compact with its keys in order.
std::string stats_answer(std::size_t count) {
    std::string text = R"({"buckets":[)";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += R"({"start":)" + std::to_string(1718000000000000000 + i * 1000000) +
                R"(,"total":)" + std::to_string(i % 100) + "}";
    }
    return text + R"(],"since":1718000000000000000,"total":19800000,"until":1718000400000000000})";
}

// The most a command may take, whatever the answer; the address sanitizer
// reserves far more for itself, so its builds run without the cap.
constexpr unsigned long k_memory_bound = 512ul << 20;
bool in_memory_bound(Fault fault) {
    switch (fault) {
        case Fault::past_size:
        case Fault::past_values:
        case Fault::huge_values:
        case Fault::zeros:
        case Fault::huge_not_found:
        case Fault::sql_12mb:
        case Fault::sql_17mb:
        case Fault::sql_64mib:
        case Fault::stats_400000:
            return !k_address_sanitizer;
        default:
            return false;
    }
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
            case Fault::huge_values:
                here(Reply::text(200, empty_objects(100'000'000)));
                break;
            case Fault::zeros:
                here(Reply::text(200, "[0" + repeat_text(",0", k_max_answer_bytes / 2 - 2) + "]"));
                break;
            case Fault::huge_not_found:
                here(Reply::text(404, "<html>" + std::string(17'000'000, 'x') + "</html>"));
                break;
            case Fault::sql_12mb:
                answer_whole(row, sql_answer(220'000));
                break;
            case Fault::sql_17mb:
                answer_whole(row, sql_answer(300'000));
                break;
            case Fault::sql_64mib:
                answer_whole(row, sql_answer(SIZE_MAX, (std::size_t{64} << 20) - 1000));
                break;
            case Fault::stats_400000:
                answer_whole(row, stats_answer(400'000));
                break;
        }
    }

    // An answer the command prints whole: in JSON mode as it came.
    void answer_whole(const Row& row, std::string body) {
        m_answer = std::move(body);
        m_fake.on(row.method, row.path, Reply::text(200, m_answer));
    }

    // What a command printed of an answer whole: in JSON mode the answer,
    // else a table of a line for each row under two, or a histogram of three
    // lines.
    void expect_printed(const Row& row, const std::string& out) const {
        if (m_answer.empty()) return;
        if (row.args[0] == "--json") {
            EXPECT_TRUE(out == m_answer + "\n") << out.size() << " bytes, not " << m_answer.size();
            return;
        }
        const auto lines = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
        if (row.path == k_stats) {
            EXPECT_EQ(lines, 3u);
            EXPECT_NE(out.find("(peak 99/bucket)\n19800000 rows\n"), std::string::npos);
            return;
        }
        const auto rows =
            static_cast<std::size_t>(std::count(m_answer.begin(), m_answer.end(), '{'));
        EXPECT_EQ(lines, rows + 1);  // the header, the rule, and a line for each row
        const std::string last = out.substr(out.rfind('\n', out.size() - 2) + 1);
        EXPECT_NE(last.find("  " + std::to_string(rows - 2) + " "), std::string::npos) << last;
    }

    std::string m_answer;  // of a row whose answer is printed whole

    StoredLogin m_login;
};

TEST_P(FaultTable, NoHalfAnswerIsASuccess) {
    const Row& row = GetParam();
    if (row.stored_login) use_stored_login(row);
    inject(row);
    ProcessSpec spec = m_env.spec(row.args);
    if (in_memory_bound(row.fault)) spec.address_space_limit = k_memory_bound;
    // The sanitizers' build prints the largest answers many times slower.
    if (k_address_sanitizer) spec.timeout_secs = 300;
    const auto result = run_process(spec);
    EXPECT_EQ(result.exit_code, row.exit_code) << result.out << result.err;
    EXPECT_EQ(result.err.find("HTTP 0"), std::string::npos) << result.err;

    if (row.exit_code == 0) {
        EXPECT_NE(result.out.find(row.err_has), std::string::npos) << result.out.substr(0, 500);
        expect_printed(row, result.out);
        if (row.stored_login) {
            EXPECT_EQ(read_file(m_env.credentials_file()), stored_login_text(m_login))
                << "a broken refresh answer was stored";
        }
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
