// `logs` end to end: the real binary against the fake platform, in all four
// scopes, bounded and followed, with its analytical verbs and context reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "fake_platform/fake_platform.hpp"
#include "logs/follow.hpp"
#include "output/output.hpp"
#include "support/app_folder_test.hpp"
#include "support/process.hpp"
#include "support/quarn_env.hpp"

namespace quarn::test {
namespace {

using nlohmann::json;

constexpr const char* k_logs = "/v1/logs";
// Every timestamp in these tests is in nanoseconds. Each row time, and each since or until value
// the tests expect, is this base plus whole seconds times 1'000'000'000.
constexpr std::int64_t k_new_year = 1'704'067'200'000'000'000;  // 2024-01-01T00:00:00Z

// Builds one row in the shape the platform returns, newest rows usually listed first by the
// callers. The process "web" and instance 0 are what the printed "web/0" column shows, and
// offset_secs sets both createdAt and the printed clock time (61 gives 00:01:01).
json log_row(const std::string& id, std::int64_t offset_secs, const std::string& message) {
    return {{"id", id},          {"createdAt", k_new_year + offset_secs * 1'000'000'000},
            {"level", "info"},   {"process", "web"},
            {"instance", 0},     {"resourceId", "pod-1"},
            {"message", message}};
}

// A 200 JSON answer whose headers are exactly those given: a Link header carries the next cursor
// and x-quarn-log-meta carries scan statistics.
Reply rows_reply(const json& rows, FakeHeaders headers = {}) {
    Reply reply = Reply::json(200, rows);
    reply.headers = std::move(headers);
    return reply;
}

// Counts newline characters, so a last line without '\n' is not counted. The tests use it to count
// printed rows plus the envelope line.
std::size_t line_count(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class LogsTest : public AppFolderTest {
protected:
    // Without logged_in, the token variable is removed, so the binary must use a stored login or
    // fail. The 10 ms poll interval keeps follow tests to a fraction of a second per poll.
    ProcessResult quarn(std::vector<std::string> args, bool logged_in = true) {
        ProcessSpec spec = m_env.spec(std::move(args));
        if (!logged_in) spec.env.erase("QUARN_API_TOKEN");
        spec.env["QUARN_TEST_POLL_INTERVAL_MS"] = "10";
        return run_process(spec);
    }

    // Records a failure unless exactly one logs read was made. It returns an empty request when
    // there was none, so the caller's checks fail instead of indexing past the end.
    RecordedRequest only_read() {
        auto reads = m_fake.requests_to("GET", k_logs);
        EXPECT_EQ(reads.size(), 1u);
        return reads.empty() ? RecordedRequest{} : reads[0];
    }
};

TEST_F(LogsTest, BoundedReadPrintsOldestFirstWithFooter) {
    // The answer lists r2 before r1, and the meta header reports 3 of 10 segments and 2048 bytes
    // scanned.
    m_fake.on("GET", k_logs,
              rows_reply(json::array({log_row("r2", 61, "second"), log_row("r1", 1, "first")}),
                         {{"x-quarn-log-meta",
                           R"({"segmentsFetched":3,"segmentsListed":10,"bytesScanned":2048})"}}));
    // With --since and without --follow, the command makes one read and exits.
    auto result = quarn({"logs", "--project", "demo", "-a", "web", "--since", "2h"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Rows are printed oldest first, the reverse of the answer's order.
    EXPECT_EQ(result.out,
              "00:00:01 INFO   web/0          first\n"
              "00:01:01 INFO   web/0          second\n");
    // The footer goes to stderr: the row count, then fetched/listed segments, then 2048 bytes
    // shown as 2.0 KB.
    EXPECT_EQ(result.err, "2 rows · scanned 3/10 segments (2.0 KB)\n");
    const auto read = only_read();
    EXPECT_EQ(read.header("authorization"), "Bearer svc-key");
    // rfind(prefix, 0) == 0 is a starts-with test. The since value depends on the clock at run
    // time, so only the part before it is fixed, including the default excludeAudit=true and
    // limit=200.
    EXPECT_EQ(read.target.rfind("/v1/logs?scope=app&scopeId=demo&app=web&excludeAudit=true&"
                                "limit=200&since=",
                                0),
              0u)
        << read.target;
}

TEST_F(LogsTest, FourScopes) {
    // This app.toml supplies both the project and the app when no flag names them.
    write_file(m_dir / "app.toml", "app = \"web\"\nproject = \"demo\"\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string prefix;
    };
    // Each case pins the start of the query. --all switches to project scope, --resource adds a
    // resource filter within it, --platform sends no scopeId, flags given as empty are still sent
    // as empty parameters, and names are percent-encoded (& as %26, / as %2F, a space as %20).
    const Case cases[] = {
        {"app from app.toml", {"logs", "--no-follow"}, "scope=app&scopeId=demo&app=web&"},
        {"project", {"logs", "--all", "--no-follow"}, "scope=project&scopeId=demo&excludeAudit"},
        {"resource wins over all",
         {"logs", "--all", "--resource", "pod 1", "--no-follow"},
         "scope=project&scopeId=demo&resource=pod%201&excludeAudit"},
        {"platform", {"logs", "--platform", "--no-follow"}, "scope=platform&excludeAudit"},
        {"empty filters sent empty",
         {"logs", "--platform", "--source=", "--level=", "--no-follow"},
         "scope=platform&excludeAudit=true&limit=200&level=&source="},
        {"names percent-encoded",
         {"logs", "--project", "a&b", "-a", "w/x", "--no-follow"},
         "scope=app&scopeId=a%26b&app=w%2Fx&"},
    };
    // One empty answer serves every case, since only the request target is checked.
    m_fake.on("GET", k_logs, rows_reply(json::array()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counting the reads beforehand lets each case check only its own read, the newest.
        const auto before = m_fake.requests_to("GET", k_logs).size();
        auto result = quarn(c.args);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        auto reads = m_fake.requests_to("GET", k_logs);
        ASSERT_EQ(reads.size(), before + 1);
        EXPECT_EQ(reads.back().target.rfind("/v1/logs?" + c.prefix, 0), 0u) << reads.back().target;
    }
}

TEST_F(LogsTest, PlatformScopeNeedsNoProject) {
    // A broken app.toml still exits 0 here, so platform scope never needs the file.
    write_file(m_dir / "app.toml", "this is not toml [");
    m_fake.on("GET", k_logs, rows_reply(json::array()));
    auto result = quarn({"--json", "logs", "--platform", "--since", "1h"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // With --json, a bounded read of no rows prints only the envelope: a null cursor, not partial,
    // and 0 rows.
    EXPECT_EQ(result.out,
              R"({"command":"logs","data":{"cursor":null,"partial":false,"rows":0},"ok":true})"
              "\n");
}

TEST_F(LogsTest, JsonRowsTrailerAndEnvelopeWithCursor) {
    // The Link header's rel="next" target carries cursor next-1, while the meta header itself says
    // partial is false.
    m_fake.on("GET", k_logs,
              rows_reply(json::array({log_row("r2", 2, "b"), log_row("r1", 1, "a")}),
                         {{"Link", "</v1/logs?cursor=next-1&limit=2>; rel=\"next\""},
                          {"x-quarn-log-meta", R"({"partial":false,"segmentsFetched":1})"}}));
    // --cursor, --until and --level are passed through to the query; see the checks below.
    auto result = quarn({"--json", "logs", "--project", "demo", "-a", "web", "--cursor", "prev",
                         "--until", "2024-01-01T00:00:10Z", "--level", "warn+"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto lines = result.out;
    // Three lines: the two rows, then the envelope.
    ASSERT_EQ(line_count(lines), 3u) << lines;
    const json first = json::parse(lines.substr(0, lines.find('\n')));
    // r1 comes first, so JSON rows are also printed oldest first.
    EXPECT_EQ(first["id"], "r1");
    EXPECT_EQ(first["time"], "2024-01-01T00:00:01.000Z");
    // The printed row has more keys than the seven log_row sends.
    EXPECT_EQ(first.size(), 18u);
    // The envelope reports partial true and the next cursor, although the meta header said partial
    // false.
    EXPECT_NE(
        lines.find(
            R"({"command":"logs","data":{"cursor":"next-1","partial":true,"rows":2},"ok":true})"),
        std::string::npos);
    // In JSON mode, the trailer is the whole of stderr, as a single JSON document.
    const json trailer = json::parse(result.err);
    EXPECT_EQ(trailer["cursor"], "next-1");
    EXPECT_EQ(trailer["partial"], true);
    EXPECT_EQ(trailer["until"], "2024-01-01T00:00:10.000Z");
    EXPECT_EQ(compact_json(trailer["scope"]), R"({"app":"web","kind":"app"})");
    const auto read = only_read();
    EXPECT_EQ(read.query("cursor"), "prev");
    // "warn+" is sent as this severityMin value.
    EXPECT_EQ(read.query("severityMin"), "13");
    // The ISO --until time becomes nanoseconds: the base plus 10 s.
    EXPECT_EQ(read.query("until"), std::to_string(k_new_year + 10'000'000'000));
    // A since parameter is sent even though only --until was given.
    EXPECT_TRUE(read.query("since"));
}

TEST_F(LogsTest, RefusedReadsAndTheirExitCodes) {
    struct Case {
        const char* name;
        Reply reply;
        int exit_code;
        std::string err;
    };
    // A 429, or a 403 whose code is scan_quota, maps to exit 9 and budget_exhausted. A plain 403
    // maps to exit 3 and auth. In each case the detail becomes the message.
    const Case cases[] = {
        {"429", Reply::json(429, {{"detail", "slow down"}}), 9,
         R"({"command":"logs","error":{"code":"budget_exhausted","message":"slow down"},"ok":false})"
         "\n"},
        {"quota code", Reply::json(403, {{"detail", "no scan left"}, {"code", "scan_quota"}}), 9,
         R"({"command":"logs","error":{"code":"budget_exhausted","message":"no scan left"},"ok":false})"
         "\n"},
        {"plain 403", Reply::json(403, {{"detail", "nope"}}), 3,
         R"({"command":"logs","error":{"code":"auth","message":"nope"},"ok":false})"
         "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Registering the route again gives each case its own reply.
        m_fake.on("GET", k_logs, c.reply);
        auto result = quarn({"--json", "logs", "--platform", "--no-follow"});
        EXPECT_EQ(result.exit_code, c.exit_code);
        // A refused read writes nothing to stdout; the error envelope goes to stderr.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

TEST_F(LogsTest, UsageErrorsBeforeAnyRead) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string err;
    };
    // Each case exits 2. The unit in "15M" is upper case and unknown, "24:00" is out of range as a
    // time of day, an app without a project fails, a project without an app fails, a --context
    // that is neither a duration nor a timestamp fails, and an empty --since= or --app= counts as
    // missing.
    const Case cases[] = {
        {{"logs", "--platform", "--since", "15M"},
         2,
         "error: unknown duration unit 'M' (use s/m/h/d)\n"},
        {{"logs", "--platform", "--since", "2h", "--until", "24:00"},
         2,
         "error: not a time of day: '24:00'\n"},
        {{"logs", "-a", "web"},
         2,
         "error: no project — pass --project, set it in app.toml, or `quarn projects use <p>`\n"},
        {{"logs", "--project", "demo"},
         2,
         "error: no app — pass -a/--app or run inside a directory with an app.toml\n"},
        {{"logs", "--platform", "-q", "x", "--context", "10:00"},
         2,
         "error: not a duration or timestamp: '10:00'\n"},
        {{"logs", "--platform", "--since=", "--no-follow"}, 2, "error: empty time spec\n"},
        {{"logs", "--project", "demo", "--app=", "--no-follow"},
         2,
         "error: no app — pass -a/--app or run inside a directory with an app.toml\n"},
    };
    m_fake.on("GET", k_logs, rows_reply(json::array()));
    for (const auto& c : cases) {
        // The cases have no names, so each is traced by its expected message.
        SCOPED_TRACE(c.err);
        auto result = quarn(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.err, c.err);
    }
    // With no token in the environment, the command exits 3.
    auto not_logged_in = quarn({"logs", "--platform"}, false);
    EXPECT_EQ(not_logged_in.exit_code, 3);
    // Only the --context case reads (its hits) before failing.
    EXPECT_EQ(m_fake.requests_to("GET", k_logs).size(), 1u);
}

TEST_F(LogsTest, SchemaNeedsNoLogin) {
    // --schema works without a login.
    auto result = quarn({"--json", "logs", "--schema"}, false);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // In JSON mode, the schema is printed first, indented, starting with its $schema key.
    EXPECT_EQ(result.out.rfind(
                  "{\n  \"$schema\": \"https://json-schema.org/draft/2020-12/schema\",\n", 0),
              0u);
    // The schema's closing brace is followed directly by the success envelope.
    EXPECT_NE(result.out.find("\n  \"type\": \"object\"\n}\n"
                              R"({"command":"logs","data":{"schema":"printed"},"ok":true})"
                              "\n"),
              std::string::npos);
    auto human = quarn({"logs", "--schema"}, false);
    EXPECT_EQ(human.exit_code, 0);
    // Without --json, only the schema is printed; its last three characters close the object.
    EXPECT_EQ(human.out.substr(human.out.size() - 3), "\n}\n");
    // No route of any kind was contacted, not even for a login.
    EXPECT_TRUE(m_fake.requests().empty());
}

TEST_F(LogsTest, StatsVerb) {
    // Two buckets of totals 1 and 2, with since 0 and until 1'000'000'000 nanoseconds, so the
    // range printed is the epoch and one second after it.
    const json answer = {
        {"buckets", json::array({json{{"total", 1}}, json{{"total", 2}}})},
        {"since", 0},
        {"until", 1'000'000'000},
        {"total", 3},
        {"facets", {{"level", {{"info", 3}}}}},
        {"meta", {{"segmentsFetched", 1}, {"segmentsListed", 2}, {"bytesScanned", 5}}}};
    m_fake.on("GET", "/v1/logs/stats", Reply::json(200, answer));
    auto human = quarn({"logs", "stats", "--buckets", "30", "--limit", "500", "--platform"});
    ASSERT_EQ(human.exit_code, 0) << human.err;
    // The sparkline scales each bucket to the peak: 2 gets the full block and 1 a lower one. The
    // peak is also printed per bucket.
    EXPECT_EQ(human.out,
              "▅█\n"
              "1970-01-01T00:00:00.000Z  →  1970-01-01T00:00:01.000Z   (peak 2/bucket)\n"
              "3 rows\n"
              "  level      info 3\n");
    // Scan meta from the answer body goes to stderr, with 5 bytes shown as "5 B". Unlike the row
    // footer, there is no row count prefix.
    EXPECT_EQ(human.err, "scanned 1/2 segments (5 B)\n");
    const auto read = m_fake.requests_to("GET", "/v1/logs/stats").at(0);
    // --buckets 30 becomes limit=30 in the query; the --limit 500 given alongside does not appear
    // before since.
    EXPECT_EQ(
        read.target.rfind("/v1/logs/stats?scope=platform&excludeAudit=true&limit=30&since=", 0),
        0u);

    // --platform may come before the verb as well as after it.
    auto machine = quarn({"--json", "logs", "--platform", "stats"});
    ASSERT_EQ(machine.exit_code, 0) << machine.err;
    // In JSON mode, the answer is printed unchanged as the only stdout line, with no envelope
    // around it.
    EXPECT_EQ(machine.out, answer.dump() + "\n");
    EXPECT_EQ(machine.err, "scanned 1/2 segments (5 B)\n");
}

TEST_F(LogsTest, SqlVerbSendsTheStatementAsData) {
    const json answer = {{"columns", {"level", "n"}},
                         {"rows", json::array({json{{"level", "info"}, {"n", 12}}})}};
    m_fake.on("POST", "/v1/logs/query", Reply::json(200, answer));
    // The quote and "drop" inside the string literal must reach the platform unchanged.
    const std::string statement = "select level, count(*) n from logs where message = 'a''; drop'";
    auto human = quarn({"logs", "--project", "demo", "-a", "web", "sql", statement});
    ASSERT_EQ(human.exit_code, 0) << human.err;
    // Columns are padded to their widest cell and separated by two spaces, with a rule of ─ under
    // each header. "n" is padded to the width of "12".
    EXPECT_EQ(human.out, "level  n \n─────  ──\ninfo   12\n");
    EXPECT_EQ(human.err, "");
    const auto posted = m_fake.requests_to("POST", "/v1/logs/query").at(0);
    const json body = json::parse(posted.body);
    // The statement travels as a JSON string field, not spliced into a query string.
    EXPECT_EQ(body["sql"], statement);
    EXPECT_EQ(body["scopeId"], "demo");
    EXPECT_EQ(body["app"], "web");
    EXPECT_TRUE(body["since"].is_number_integer());
    // until is left out when no --until was given, while since is always an integer.
    EXPECT_FALSE(body.contains("until"));
}

// An answer of a few kilobytes, with many columns and many rows, is a table
// of tens of megabytes; it goes out a line at a time, so the process never
// holds more than a line of it.
TEST_F(LogsTest, SqlTableFarLargerThanItsAnswerIsWrittenALineAtATime) {
    if (k_address_sanitizer) GTEST_SKIP() << "the address sanitizer needs more address space";
    // There are 4000 columns all named "c" and 4000 empty row objects, so every cell is a missing
    // one.
    constexpr std::size_t k_side = 4000;
    json answer = {{"columns", json::array()}, {"rows", json::array()}};
    for (std::size_t i = 0; i < k_side; ++i) {
        answer["columns"].push_back("c");
        answer["rows"].push_back(json::object());
    }
    m_fake.on("POST", "/v1/logs/query", Reply::json(200, answer));
    ProcessSpec spec = m_env.spec({"logs", "--project", "demo", "-a", "web", "sql", "select 1"});
    // The cap is 64 MiB, below the roughly 80 MB of text the table comes to (see below).
    spec.address_space_limit = 64ul << 20;
    const ProcessResult r = run_process(spec);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Cells one character wide, two spaces apart; the rule's character and
    // the dash of a missing cell take three bytes each.
    const std::size_t header_line = 3 * k_side - 1;
    // A rule or row line has 4000 three-byte cells plus 3999 gaps and a newline: 5*4000-1 = 19,999
    // bytes.
    const std::size_t dashed_line = 5 * k_side - 1;
    // The rule and 4000 rows give 4001 such lines. Total: 11,999 + 4001*19,999 = 80,027,998 bytes.
    EXPECT_EQ(r.out.size(), header_line + (k_side + 1) * dashed_line);
    // Line count: header, rule and 4000 rows.
    EXPECT_EQ(line_count(r.out), k_side + 2);
}

TEST_F(LogsTest, ContextAroundHits) {
    // The search read (it carries q) returns only the hit. The context read returns before, the
    // hit and after, newest first, with scan meta.
    m_fake.on("GET", k_logs, [](const RecordedRequest& request) {
        if (request.query("q")) {
            return rows_reply(json::array({log_row("hit", 100, "boom")}));
        }
        Reply reply =
            rows_reply(json::array({log_row("after", 105, "after"), log_row("hit", 100, "boom"),
                                    log_row("before", 95, "before")}));
        reply.headers = {{"x-quarn-log-meta", R"({"segmentsFetched":1,"segmentsListed":1})"}};
        return reply;
    });
    auto result =
        quarn({"--json", "logs", "--project", "demo", "--all", "-q", "boom", "--context", "30s"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The three context rows plus the envelope: the hit comes back inside its own window and is
    // printed once.
    ASSERT_EQ(line_count(result.out), 4u) << result.out;
    // Context rows are printed oldest first.
    EXPECT_EQ(json::parse(result.out.substr(0, result.out.find('\n')))["id"], "before");
    EXPECT_NE(result.out.find(R"({"command":"logs","data":{"context":"30s","rows":3},"ok":true})"),
              std::string::npos);
    const json trailer = json::parse(result.err);
    // The trailer carries the context read's meta, with partial false added to it.
    EXPECT_EQ(compact_json(trailer["meta"]),
              R"({"partial":false,"segmentsFetched":1,"segmentsListed":1})");
    auto reads = m_fake.requests_to("GET", k_logs);
    ASSERT_EQ(reads.size(), 2u);
    // The hit's time is base + 100 s, so a 30 s context asks from base + 70 s to base + 130 s.
    const std::int64_t hit = k_new_year + 100'000'000'000;
    // The context read narrows to the hit's resourceId (pod-1) and drops the search term.
    EXPECT_EQ(reads[1].target,
              "/v1/logs?scope=project&scopeId=demo&resource=pod-1&excludeAudit=true&"
              "limit=200&since=" +
                  std::to_string(hit - 30'000'000'000) +
                  "&until=" + std::to_string(hit + 30'000'000'000));
}

// A hit whose attributes are megabytes of empty objects, as a tree hundreds
// of megabytes: the hit and the context rows are read and merged from their
// text, in an address space the tree of that row alone would overflow.
TEST_F(LogsTest, ContextReadsRowsFarLargerAsTreesFromTheirText) {
    if (k_address_sanitizer) GTEST_SKIP() << "the address sanitizer needs more address space";
    // The hit row is built as text, so it never exists as a parsed tree in this process either.
    std::string hit = log_row("hit", 100, "boom").dump();
    std::string objects = "[{}";
    while (objects.size() < (8u << 20)) objects += ",{}";
    // The attribute is inserted just before the row object's closing brace. Its "[{}" grows by
    // ",{}" until it passes 8 MiB.
    hit.insert(hit.size() - 1, R"(,"attributes":{"pad":)" + objects + "]}");
    const std::string before = log_row("before", 95, "before").dump();
    // The handler captures by reference; hit and before outlive run_process.
    m_fake.on("GET", k_logs, [&](const RecordedRequest& request) {
        // A text reply sends the body byte for byte; the Content-Type header marks it as JSON for
        // the client.
        Reply reply =
            Reply::text(200, request.query("q") ? "[" + hit + "]" : "[" + hit + "," + before + "]");
        reply.headers = {{"Content-Type", "application/json"}};
        return reply;
    });
    ProcessSpec spec = m_env.spec(
        {"--json", "logs", "--project", "demo", "--all", "-q", "boom", "--context", "30s"});
    // The cap is 128 MiB.
    spec.address_space_limit = 128ul << 20;
    const ProcessResult r = run_process(spec);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Two rows, before and the hit, plus the envelope.
    ASSERT_EQ(line_count(r.out), 3u);
    EXPECT_EQ(json::parse(r.out.substr(0, r.out.find('\n')))["id"], "before");
    EXPECT_NE(r.out.find(R"({"command":"logs","data":{"context":"30s","rows":2},"ok":true})"),
              std::string::npos);
    EXPECT_EQ(m_fake.requests_to("GET", k_logs).size(), 2u);
}

TEST_F(LogsTest, FollowPrintsNewRowsOnceUntilAReadFails) {
    // The first page is r2 and r1, newest first.
    const json first = json::array({log_row("r2", 2, "two"), log_row("r1", 1, "one")});
    // A poll repeats r2, adds r3, and has a row with no id whose createdAt is 1 ns.
    const json poll = json::array({log_row("r3", 3, "three"), log_row("r2", 2, "two"),
                                   json{{"message", "no id"}, {"createdAt", 1}}});
    m_fake.on("GET", k_logs,
              std::vector<Reply>{rows_reply(first), rows_reply(poll), rows_reply(poll),
                                 Reply::json(500, {{"detail", "backend down"}})});
    auto result = quarn({"logs", "--platform"});
    // The follow ends on the 500 with exit 1.
    EXPECT_EQ(result.exit_code, 1);
    // r2 is not printed again, but the row without an id is printed on each poll. It sorts first
    // at 00:00:00 and shows "-" where process/instance would be.
    EXPECT_EQ(result.out,
              "00:00:01 INFO   web/0          one\n"
              "00:00:02 INFO   web/0          two\n"
              "00:00:00 INFO   -              no id\n"
              "00:00:03 INFO   web/0          three\n"
              "00:00:00 INFO   -              no id\n");
    EXPECT_EQ(result.err, "error: backend down\n");
    auto reads = m_fake.requests_to("GET", k_logs);
    ASSERT_EQ(reads.size(), 4u);
    // Each poll starts 1 ns after the newest row seen: r2 at 2 s gives base + 2'000'000'001.
    EXPECT_EQ(reads[1].query("since"), std::to_string(k_new_year + 2'000'000'001));
    // After r3 was seen, the since value moves to base + 3 s + 1 ns.
    EXPECT_EQ(reads[3].query("since"), std::to_string(k_new_year + 3'000'000'001));
}

TEST_F(LogsTest, FollowJsonTrailerPerNonEmptyPoll) {
    // In order: an empty first page, a poll with r1 and a Link without rel, a poll repeating r1,
    // then a 429.
    m_fake.on("GET", k_logs,
              std::vector<Reply>{
                  rows_reply(json::array()),
                  rows_reply(json::array({log_row("r1", 1, "one")}), {{"Link", "<x?cursor=zz>"}}),
                  rows_reply(json::array({log_row("r1", 1, "one")})),
                  Reply::json(429, {{"detail", "budget"}})});
    auto result = quarn({"--json", "logs", "--platform", "--since", "1h", "--follow"});
    // The 429 ends the follow with the budget exit code, 9.
    EXPECT_EQ(result.exit_code, 9);
    // r1 is printed once; the repeat adds nothing, and no envelope follows the error.
    EXPECT_EQ(line_count(result.out), 1u) << result.out;
    // The first page's trailer, one for the poll with a new row, then the error.
    ASSERT_EQ(line_count(result.err), 3u) << result.err;
    const std::string second = result.err.substr(result.err.find('\n') + 1);
    const json trailer = json::parse(second.substr(0, second.find('\n')));
    // The poll's Link cursor was consumed, so the trailer reports none.
    EXPECT_TRUE(trailer["cursor"].is_null());
    // The poll sent no meta header, and meta is null rather than absent.
    EXPECT_TRUE(trailer["meta"].is_null());
    EXPECT_EQ(trailer["partial"], false);
    EXPECT_TRUE(trailer["until"].is_null());
    EXPECT_EQ(trailer["rows"], 1);
    // The poll's cursor was read through before the next poll.
    const auto reads = m_fake.requests_to("GET", k_logs);
    ASSERT_EQ(reads.size(), 4u);
    // A Link without rel="next" is still followed.
    EXPECT_EQ(reads[2].query("cursor"), "zz");
    // The cursor's page had no Link, so the next poll starts fresh.
    EXPECT_FALSE(reads[3].query("cursor"));
}

// Ten rows arrive between two polls and the follow asks for three at a time:
// the poll's answer comes in four pages linked by cursors, newest first.
TEST_F(LogsTest, FollowPrintsAWholeBurstLargerThanTheLimit) {
    // b10 down to b1, newest first; row bi is at 10+i seconds.
    json burst = json::array();
    for (int i = 10; i >= 1; --i)
        burst.push_back(log_row("b" + std::to_string(i), 10 + i, "burst " + std::to_string(i)));
    // Reads without a cursor are counted: the first gets an empty page, the second starts the
    // burst, and the third fails and ends the follow.
    std::atomic<int> fresh_reads{0};
    m_fake.on("GET", k_logs, [&](const RecordedRequest& r) {
        const auto cursor = r.query("cursor");
        if (!cursor) {
            const int n = ++fresh_reads;
            if (n == 1) return rows_reply(json::array());
            if (n == 3) return Reply::json(500, {{"detail", "backend down"}});
        }
        // A cursor "p3" means offset 3, because its first character is dropped.
        const std::size_t offset = cursor ? std::stoul(cursor->substr(1)) : 0;
        // Pages cover rows [0,3), [3,6), [6,9) and [9,10). Only the first three carry a next link.
        const std::size_t end = std::min<std::size_t>(offset + 3, burst.size());
        FakeHeaders link;
        if (end < burst.size())
            link = {
                {"Link", "</v1/logs?cursor=p" + std::to_string(end) + "&limit=3>; rel=\"next\""}};
        return rows_reply(json(std::vector<json>(burst.begin() + static_cast<long>(offset),
                                                 burst.begin() + static_cast<long>(end))),
                          link);
    });
    auto result = quarn({"logs", "--platform", "--limit", "3"});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    std::string expected;
    // For i from 1 to 10, the time is 10+i seconds, so from 00:00:11 to 00:00:20; two digits are
    // always enough.
    for (int i = 1; i <= 10; ++i)
        expected += "00:00:" + std::to_string(10 + i) + " INFO   web/0          burst " +
                    std::to_string(i) + "\n";
    // All ten rows across four pages are printed oldest first, with nothing lost to the limit of
    // 3.
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "error: backend down\n");
}

// A platform that answers every cursor with another page of 2,000 new rows,
// each row padded with a kilobyte of attributes: the chain has no end, and the
// fake refuses once it has served its pages, which ends the follow. The rows
// are printed as the chain is read (all but those of the poll the refusal
// cuts short), in an address space that the chain's answers fill several
// times over.
TEST_F(LogsTest, FollowPrintsAChainWithoutEndInFlatMemory) {
    constexpr std::size_t k_page_rows = 2'000;
    // The address sanitizer needs more address space than the cap (it goes
    // without) and reads many times slower: a chain of little more than one
    // poll.
    constexpr std::size_t k_pages = k_address_sanitizer ? 20 : 100;
    const std::string pad(1'000, 'x');
    // Page 0 is the empty first page. Pages 1 to k_pages each carry 2000 rows and a Link to
    // another page, and the one after that is refused.
    std::atomic<std::size_t> served{0};
    m_fake.on("GET", k_logs, [&](const RecordedRequest&) {
        const std::size_t page = served++;
        if (page == 0) return rows_reply(json::array());
        if (page > k_pages) return Reply::json(500, {{"detail", "the chain ends here"}});
        std::string body = "[";
        // Rows carry an id but no createdAt. Each is about 1 KB of pad plus some 55 bytes, so a
        // page is about 2.1 MB, and 100 pages are about 210 MB.
        for (std::size_t i = 0; i < k_page_rows; ++i)
            body += (i ? R"(,{"id":"p)" : R"({"id":"p)") + std::to_string(page) + "r" +
                    std::to_string(i) + R"(","message":"row","attributes":{"pad":")" + pad + "\"}}";
        Reply reply = Reply::text(200, body + "]");
        reply.headers = {{"Content-Type", "application/json"},
                         {"Link", "</v1/logs?cursor=c" + std::to_string(page) + ">"}};
        return reply;
    });
    ProcessSpec spec = m_env.spec({"logs", "--platform", "--limit", "2000"});
    spec.env["QUARN_TEST_POLL_INTERVAL_MS"] = "10";
    // The address-space cap applies only without the address sanitizer.
    if (!k_address_sanitizer) spec.address_space_limit = 128ul << 20;
    const ProcessResult r = run_process(spec);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "error: the chain ends here\n");
    const std::size_t printed = line_count(r.out);
    EXPECT_GT(printed, 0u);
    // Pages are printed whole: never part of one.
    EXPECT_EQ(printed % k_page_rows, 0u);
    // printed + PollBound{}.rows must reach all served rows, k_pages*2000: at most that many rows
    // may go unprinted.
    EXPECT_GE(printed + PollBound{}.rows, k_pages * k_page_rows);
}

// Pages of the tiniest rows there are, as many as 8 MiB of body holds (up to
// four million): each page is read and printed whole in an address space of
// twice its body and 32 MiB (the program needs 22 MiB for a page of no rows).
// What a page costs must not grow with its number of rows: a fixed cost a row
// (an index of 16 bytes a row, 8 times the body of `0` rows; an id held for
// every row of the first page a follow starts from) or a copy of the body
// that only rows without strings and numbers make (the JSON reader keeps the
// text of every token it read since the last of them) overflow it.
TEST_F(LogsTest, PagesOfTinyRowsPrintInTwiceTheirBody) {
    if (k_address_sanitizer) GTEST_SKIP() << "the address sanitizer needs more address space";
    // Each body is at most 8 MiB, 8,388,608 bytes.
    constexpr std::size_t k_body = 8u << 20;
    struct Case {
        std::string name;
        std::function<std::string(std::size_t)> row;  // the row of that number
        std::vector<std::string> args;
        int exit_code;
    };
    // Makes a row function that ignores its number and returns the same text.
    const auto same = [](const char* text) {
        return [text](std::size_t) { return std::string(text); };
    };
    // Every case but the last is a bounded read that exits 0. The last follows, with no flags, and
    // exits 1 on the refused poll.
    const Case cases[] = {
        {"numbers", same("0"), {"--no-follow"}, 0},
        {"objects", same("{}"), {"--no-follow"}, 0},
        {"arrays", same("[]"), {"--no-follow"}, 0},
        {"nulls", same("null"), {"--no-follow"}, 0},
        {"strings", same(R"("")"), {"--no-follow"}, 0},
        {"ids of a follow's first page",
         [](std::size_t i) { return R"({"id":")" + std::to_string(i) + R"("})"; },
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = "[";
        std::size_t rows = 0;
        // The +2 keeps room for the comma and the closing bracket. With rows of "0", each row
        // after the first costs 2 bytes, so about 4.19 million fit. rows ends as the number
        // appended.
        for (std::string row = c.row(0); body.size() + row.size() + 2 <= k_body;
             row = c.row(++rows))
            body += (rows > 0 ? "," : "") + row;
        body += "]";
        std::atomic<int> reads{0};
        m_fake.on("GET", k_logs, [&](const RecordedRequest&) {
            // Only the first read gets the body; every later read is refused, which ends a follow
            // after its first poll.
            if (reads++ > 0) return Reply::json(500, {{"detail", "the follow ends here"}});
            Reply reply = Reply::text(200, body);
            reply.headers = {{"Content-Type", "application/json"},
                             {"x-quarn-log-meta", R"({"segmentsFetched":1,"segmentsListed":1})"}};
            return reply;
        });
        std::vector<std::string> args = {"logs", "--platform"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessSpec spec = m_env.spec(args);
        spec.env["QUARN_TEST_POLL_INTERVAL_MS"] = "10";
        // Rows go to /dev/null, so only stderr is collected.
        spec.stdout_path = "/dev/null";
        // The cap is 2*8 MiB + 32 MiB = 48 MiB.
        spec.address_space_limit = 2 * k_body + (32ul << 20);
        const ProcessResult r = run_process(spec);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        // The footer follows the page's last row; a follow goes on to its
        // first poll.
        EXPECT_EQ(r.err, std::to_string(rows) + " rows \u00B7 scanned 1/1 segments (0 B)\n" +
                             (c.exit_code == 0 ? "" : "error: the follow ends here\n"));
    }
}

// A stored login whose token expires two minutes and two seconds after the
// follow starts: the follow renews it (and saves it) once it is within two
// minutes of its expiry, and goes on with the new token.
TEST_F(LogsTest, FollowRenewsTheStoredLoginAndGoesOn) {
    // The old token expires in 122 s, two seconds more than the renewal margin; the new one lasts
    // an hour.
    const std::string old_token = jwt_expiring_in(122);
    const std::string new_token = jwt_expiring_in(3600);
    // The stored login holds the base URL, a user, the token and the refresh token "ref", which is
    // kept across renewal.
    m_env.store_login({m_fake.base_url(), "ada", old_token, "ref"});
    m_fake.on("POST", "/v1/auth/cli/refresh", Reply::json(200, {{"token", new_token}}));
    const auto started = std::chrono::steady_clock::now();
    std::atomic<int> fresh_polls{0};
    // Requests with the new token are counted. The first gets a row, the third a 500, and all
    // others an empty page.
    m_fake.on("GET", k_logs, [&](const RecordedRequest& r) {
        if (r.header("authorization") == "Bearer " + new_token) {
            const int n = ++fresh_polls;
            if (n == 1) return rows_reply(json::array({log_row("r1", 1, "after refresh")}));
            if (n == 3) return Reply::json(500, {{"detail", "backend down"}});
            return rows_reply(json::array());
        }
        // Standing in for the platform refusing the token once it expired.
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(8))
            return Reply::json(401, {{"detail", "token expired"}});
        return rows_reply(json::array());
    });
    // With the env token removed, the stored login is the only credential.
    auto result = quarn({"logs", "--platform"}, false);
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(result.err, "error: backend down\n");
    EXPECT_EQ(result.out, "00:00:01 INFO   web/0          after refresh\n");
    // The renewal happens exactly once.
    EXPECT_EQ(m_fake.requests_to("POST", "/v1/auth/cli/refresh").size(), 1u);
    // Together with the three new-token reads, this requires at least two polls with the old token
    // before renewal.
    EXPECT_GT(m_fake.requests_to("GET", k_logs).size(), 4u) << "polls with the first token";
    // The credentials file is rewritten with the new token and the same refresh token.
    EXPECT_EQ(read_file(m_env.credentials_file()),
              stored_login_text({m_fake.base_url(), "ada", new_token, "ref"}));
}

}  // namespace
}  // namespace quarn::test
