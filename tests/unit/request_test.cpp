// The request layer against the fake platform: how answers are judged into
// values and error kinds, what goes on the wire, and the paged read.
#include <gtest/gtest.h>

#include <cstdlib>

#include "api/request.hpp"
#include "fake_platform/fake_platform.hpp"

namespace quarn {
namespace {

using test::FakePlatform;
using test::Reply;

// Each test has its own fake platform, and session() points at it with the token "tok", so every
// request carries that token unless a test builds its own Session.
class RequestTest : public ::testing::Test {
protected:
    FakePlatform fake;
    Session session() const { return Session{fake.base_url(), "tok"}; }
};

// One row of a table test. When value is set the read must succeed with exactly that JSON;
// otherwise it must fail with exactly this kind and message.
struct JudgeCase {
    const char* name;
    Reply reply;
    std::optional<json> value;  // expected on success
    ErrorKind kind = ErrorKind::ok;
    std::string message;
};

// A reply whose body bytes are sent exactly as given, for cases that need blank, malformed or
// non-UTF-8 bodies.
Reply raw(int status, std::string body) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// An ASSERT in this helper returns only from the helper, so the calling loop still goes on to its
// next case.
void expect_judged(const Result<json>& result, const JudgeCase& c) {
    if (c.value) {
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result.value(), *c.value);
        return;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().message, c.message);
}

// A 2xx answer with an empty or blank body reads as null. A refusal takes its message from a
// string `detail` of a top-level object, and otherwise from "HTTP <status> <reason>". 400 and 422
// are usage, 401 and 403 are auth, 404 is not_found, 409 and 412 are conflict, and every other
// status, 3xx included, is failure.
TEST_F(RequestTest, JudgesStatusAndBodyIntoValueOrKind) {
    const std::vector<JudgeCase> cases = {
        {"204 empty is null", raw(204, ""), json(nullptr), ErrorKind::ok, ""},
        {"blank body is null", raw(200, "  \n\r\n "), json(nullptr), ErrorKind::ok, ""},
        {"object", raw(200, R"( {"a":[1,2]} )"), json{{"a", {1, 2}}}, ErrorKind::ok, ""},
        {"scalar", raw(201, "7"), json(7), ErrorKind::ok, ""},
        {"detail of a 404",
         Reply::json(404, {{"detail", "no app web"}}),
         {},
         ErrorKind::not_found,
         "no app web"},
        {"numeric detail",
         Reply::json(404, {{"detail", 5}}),
         {},
         ErrorKind::not_found,
         "HTTP 404 Not Found"},
        {"html 404",
         Reply::text(404, "<html>nope</html>"),
         {},
         ErrorKind::not_found,
         "HTTP 404 Not Found"},
        {"detail inside array",
         Reply::json(404, json::array({{{"detail", "x"}}})),
         {},
         ErrorKind::not_found,
         "HTTP 404 Not Found"},
        {"empty detail", Reply::json(422, {{"detail", ""}}), {}, ErrorKind::usage, ""},
        {"400", raw(400, ""), {}, ErrorKind::usage, "HTTP 400 Bad Request"},
        {"401", raw(401, ""), {}, ErrorKind::auth, "HTTP 401 Unauthorized"},
        {"403", raw(403, ""), {}, ErrorKind::auth, "HTTP 403 Forbidden"},
        {"409", raw(409, ""), {}, ErrorKind::conflict, "HTTP 409 Conflict"},
        {"412", raw(412, ""), {}, ErrorKind::conflict, "HTTP 412 Precondition Failed"},
        {"429 is a plain failure",
         raw(429, ""),
         {},
         ErrorKind::failure,
         "HTTP 429 Too Many Requests"},
        {"500 with a quota code",
         Reply::json(500, {{"detail", "boom"}, {"code", "quota"}}),
         {},
         ErrorKind::failure,
         "boom"},
        {"unknown status", raw(599, ""), {}, ErrorKind::failure, "HTTP 599 <unknown status code>"},
        {"3xx not followed", raw(304, ""), {}, ErrorKind::failure, "HTTP 304 Not Modified"},
    };
    // Each case registers the same route again before reading it, so each read sees that case's
    // reply.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("GET", "/v1/x", c.reply);
        expect_judged(api_get(session(), "/v1/x"), c);
    }
}

TEST_F(RequestTest, SuccessBodyThatIsNotJsonIsABadResponse) {
    // 100000 levels of nesting form valid JSON, but the reader must refuse it as a bad response
    // rather than descend through it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    for (const std::string& body :
         {std::string("OK"), std::string("{\"a\":1} trailing"), std::string("{"), deep}) {
        SCOPED_TRACE(body.substr(0, 20));
        fake.on("GET", "/v1/x", raw(200, body));
        auto result = api_get(session(), "/v1/x");
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, ErrorKind::failure);
        // rfind(prefix, 0) == 0 holds only when the message starts with the prefix.
        EXPECT_EQ(result.error().message.rfind("bad response: ", 0), 0u) << result.error().message;
    }
}

TEST_F(RequestTest, BodiesThatAreNotUtf8AreReadWithReplacementCharacters) {
    // The literal is split after \xff because a hex escape would otherwise take the following 'b'
    // as one more hex digit.
    fake.on("GET", "/v1/ok",
            raw(200,
                "\"a\xff"
                "b\""));
    auto ok = api_get(session(), "/v1/ok");
    ASSERT_TRUE(ok.ok()) << ok.error().message;
    EXPECT_EQ(ok.value(), json("a\xEF\xBF\xBD"
                               "b"));

    // The lead byte \xC3 is followed by '(', which is no continuation byte, so only the lead byte
    // becomes the replacement character and the '(' is kept.
    fake.on("GET", "/v1/refused", raw(409, "{\"detail\":\"taken \xC3\x28\"}"));
    auto refused = api_get(session(), "/v1/refused");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::conflict);
    EXPECT_EQ(refused.error().message, "taken \xEF\xBF\xBD(");
}

// A value read to be written back is refused rather than repaired or rounded;
// a refusal keeps its kind, and valid text passes as it came.
TEST_F(RequestTest, AnswersToWriteBackAreRefusedRatherThanAltered) {
    // With AnswerUse::write_back, an invalid byte or truncated sequence fails, and so does a
    // number that would change on parsing. 18446744073709551616 is 2^64, one past the largest
    // unsigned 64-bit integer, and 0.1 followed by 21 more digits has more precision than a double
    // keeps. 1.10 and -2E3 pass because the parsed double reads back as the same value. A refusal
    // is still repaired and keeps its conflict kind.
    const std::vector<JudgeCase> cases = {
        {"bad byte in a success",
         raw(200, "{\"data\":{\"A\":\"1\xff\"}}"),
         {},
         ErrorKind::failure,
         "bad response: the body is not valid UTF-8"},
        {"truncated sequence in a success",
         raw(201, "\"\xC3\""),
         {},
         ErrorKind::failure,
         "bad response: the body is not valid UTF-8"},
        {"valid text", raw(200, "{\"A\":\"\xC3\xA9\"}"), json{{"A", "\xC3\xA9"}}, ErrorKind::ok,
         ""},
        {"integer past 64 bits",
         raw(200, "{\"A\":18446744073709551616}"),
         {},
         ErrorKind::failure,
         "bad response: a number in the body cannot be held at its written value"},
        {"more digits than a double keeps",
         raw(200, "[0.10000000000000000000001]"),
         {},
         ErrorKind::failure,
         "bad response: a number in the body cannot be held at its written value"},
        {"numbers held at their value", raw(200, "{\"A\":1.10,\"B\":8080,\"C\":-2E3}"),
         json{{"A", 1.1}, {"B", 8080}, {"C", -2000.0}}, ErrorKind::ok, ""},
        {"refusal",
         raw(409, "{\"detail\":\"taken \xC3\x28\"}"),
         {},
         ErrorKind::conflict,
         "taken \xEF\xBF\xBD("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("POST", "/v1/x", c.reply);
        // The request body is an empty object; only how the answer is judged is under test here.
        expect_judged(api_post(session(), "/v1/x", json::object(), AnswerUse::write_back), c);
    }
}

// Of a reveal only the `data` (the last, as the reader keeps it) comes back to
// be written; the rest is read to be shown, repaired and rounded as any answer.
TEST_F(RequestTest, OnlyTheDataOfAnAnswerIsJudgedAsWrittenBack) {
    // With write_back_data only the `data` member gets the strict checks, while bytes and numbers
    // elsewhere are repaired and rounded as on any read. When `data` appears twice, the last one
    // is the one checked, the first "1" is ignored, and a rounded number in it fails.
    const std::vector<JudgeCase> cases = {
        {"a number beside the data that would be rounded",
         raw(200, R"({"data":{"A":"1"},"metadata":{"revealedAt":1718000000.123456789}})"),
         json{{"data", {{"A", "1"}}}, {"metadata", {{"revealedAt", 1718000000.123456789}}}},
         ErrorKind::ok, ""},
        {"a bad byte beside the data", raw(200, "{\"by\":\"a\xff\",\"data\":{\"A\":\"1\"}}"),
         json{{"by", "a\xEF\xBF\xBD"}, {"data", {{"A", "1"}}}}, ErrorKind::ok, ""},
        {"no data at all", raw(200, R"({"n":1.000000000000000000001})"), json{{"n", 1.0}},
         ErrorKind::ok, ""},
        {"a number of the data that would be rounded",
         raw(200, R"({"data":{"A":18446744073709551616},"metadata":{}})"),
         {},
         ErrorKind::failure,
         "bad response: a number in the body cannot be held at its written value"},
        {"a number of the last data",
         raw(200, R"({"data":{"A":"1"},"data":{"A":0.10000000000000000000001}})"),
         {},
         ErrorKind::failure,
         "bad response: a number in the body cannot be held at its written value"},
        {"a bad byte in the data",
         raw(200, "{\"by\":\"a\xff\",\"data\":{\"A\":\"1\xC3\"}}"),
         {},
         ErrorKind::failure,
         "bad response: the body's `data` is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("POST", "/v1/x", c.reply);
        expect_judged(api_post(session(), "/v1/x", json::object(), AnswerUse::write_back_data), c);
    }
}

// Past the size limit a body is not read: a refusal keeps the kind of its
// status and says only that, a success is a bad response.
TEST_F(RequestTest, AnAnswerPastTheBodyLimitIsJudgedByItsStatus) {
    ::setenv("QUARN_TEST_HTTP_BODY_CAP", "64", 1);
    const std::string big(100, 'x');
    // Past the cap the body is not read, so even a 409 with a detail gets only the generic "HTTP
    // <status> <reason>" message. A success past the cap fails with failure, since there is no
    // value to return.
    const std::vector<JudgeCase> cases = {
        {"a 404 of HTML", Reply::text(404, big), {}, ErrorKind::not_found, "HTTP 404 Not Found"},
        {"a 409 whose detail is past the limit",
         Reply::json(409, {{"detail", big}}),
         {},
         ErrorKind::conflict,
         "HTTP 409 Conflict"},
        {"a 401", Reply::text(401, big), {}, ErrorKind::auth, "HTTP 401 Unauthorized"},
        {"a 503", Reply::text(503, big), {}, ErrorKind::failure, "HTTP 503 Service Unavailable"},
        {"a success",
         Reply::json(200, {{"a", big}}),
         {},
         ErrorKind::failure,
         "bad response: the answer's body is larger than 64 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("GET", "/v1/x", c.reply);
        expect_judged(api_get(session(), "/v1/x"), c);
        // The text read is held to the same outcome, kind and message alike, for every case.
        const auto text = api_get_text(session(), "/v1/x");
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error().kind, c.kind);
        EXPECT_EQ(text.error().message, c.message);
    }
    // An analytical answer read in place is held to the limit as text too:
    // replacing bad UTF-8 may triple it.
    fake.on("GET", "/v1/x", raw(200, "[\"" + std::string(30, '\xff') + "\"]"));
    const auto repaired = api_get_text(session(), "/v1/x");
    ASSERT_FALSE(repaired.ok());
    EXPECT_EQ(repaired.error().kind, ErrorKind::failure);
    EXPECT_EQ(repaired.error().message,
              "bad response: the answer's text is larger than 64 bytes once its bad UTF-8 is "
              "replaced");
    ::unsetenv("QUARN_TEST_HTTP_BODY_CAP");
}

// An analytical answer is kept as its text once the reader has checked it.
TEST_F(RequestTest, AnalyticalAnswersAreCheckedAndKeptAsText) {
    // 300 levels of nesting, expected below to be refused as too deep even on the text read.
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    struct Case {
        const char* name;
        Reply reply;
        std::optional<std::string> text;
        ErrorKind kind = ErrorKind::ok;
    };
    // Accepted text comes back byte for byte, whitespace and key order included, with only bad
    // bytes replaced; an empty 204 comes back as the text "null".
    const std::vector<Case> cases = {
        {"an object as it came", raw(200, " {\"b\":1, \"a\":[2]}\n"), " {\"b\":1, \"a\":[2]}\n"},
        {"bad bytes replaced", raw(200, "[\"a\xff\"]"), "[\"a\xEF\xBF\xBD\"]"},
        {"an empty body is null", raw(204, ""), "null"},
        {"not JSON", raw(200, "{\"a\":1} trailing"), std::nullopt, ErrorKind::failure},
        {"nested too deep", raw(200, deep), std::nullopt, ErrorKind::failure},
        {"a refusal", Reply::json(404, {{"detail", "no"}}), std::nullopt, ErrorKind::not_found},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("POST", "/v1/q", c.reply);
        const auto text = api_post_text(session(), "/v1/q", json{{"sql", "select 1"}});
        if (c.text) {
            ASSERT_TRUE(text.ok()) << text.error().message;
            EXPECT_EQ(*text, *c.text);
        } else {
            ASSERT_FALSE(text.ok());
            EXPECT_EQ(text.error().kind, c.kind);
        }
    }
}

TEST_F(RequestTest, SendsBearerTokenAndOnlyTheAcceptDefault) {
    fake.on("GET", "/v1/me", raw(200, "{}"));
    ASSERT_TRUE(api_get(session(), "/v1/me").ok());
    auto sent = fake.requests_to("GET", "/v1/me");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(sent[0].header("accept"), "*/*");
    EXPECT_FALSE(sent[0].header("user-agent"));
    EXPECT_FALSE(sent[0].header("accept-encoding"));
    EXPECT_FALSE(sent[0].header("content-type"));

    ASSERT_TRUE(api_get(Session{fake.base_url(), ""}, "/v1/me").ok());
    // The empty token still goes out; the trailing space is header white space.
    EXPECT_EQ(fake.requests_to("GET", "/v1/me").back().header("authorization"), "Bearer");
}

// Bodies are written compact with keys sorted by byte value, so "Alpha" comes before the
// lower-case keys, nested objects are sorted too, and non-ASCII text and '/' are written as they
// are. POST and PATCH carry the body with an application/json content type and no Expect header,
// while DELETE sends no body.
TEST_F(RequestTest, WritesBodiesAsCompactSortedJsonForEachMethod) {
    const json body = {{"zeta", 1}, {"Alpha", "é/x"}, {"mid", {{"b", true}, {"a", nullptr}}}};
    const std::string compact = R"({"Alpha":"é/x","mid":{"a":null,"b":true},"zeta":1})";
    fake.on("POST", "/v1/a", raw(201, ""));
    fake.on("PATCH", "/v1/a", raw(200, ""));
    fake.on("DELETE", "/v1/a", raw(204, ""));
    ASSERT_TRUE(api_post(session(), "/v1/a", body).ok());
    ASSERT_TRUE(api_patch(session(), "/v1/a", body).ok());
    ASSERT_TRUE(api_delete(session(), "/v1/a").ok());
    // The fake keeps the requests in the order they were sent, so indices 0 to 2 are POST, PATCH
    // and DELETE.
    auto sent = fake.requests();
    ASSERT_EQ(sent.size(), 3u);
    for (int i : {0, 1}) {
        SCOPED_TRACE(sent[i].method);
        EXPECT_EQ(sent[i].body, compact);
        EXPECT_EQ(sent[i].header("content-type"), "application/json");
        EXPECT_FALSE(sent[i].header("expect"));
    }
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[1].method, "PATCH");
    EXPECT_EQ(sent[2].method, "DELETE");
    EXPECT_EQ(sent[2].body, "");
}

TEST_F(RequestTest, BaseLosesEveryTrailingSlashAndPathIsAppendedUnchanged) {
    fake.on("GET", "/v1/me", raw(200, "1"));
    EXPECT_TRUE(api_get(Session{fake.base_url() + "///", "t"}, "/v1/me").ok());
    EXPECT_EQ(fake.requests_to("GET", "/v1/me").size(), 1u);
    EXPECT_EQ(api_url("http://h//", "v1/me"), "http://hv1/me");
    EXPECT_EQ(api_url("http://h", "/v1/x?a=1"), "http://h/v1/x?a=1");
}

TEST_F(RequestTest, NoAnswerIsANetworkError) {
    // A fake built and destroyed in the inner block leaves a port that was just closed, so
    // connecting to it gets no answer.
    int closed_port = 0;
    {
        FakePlatform gone;
        closed_port = gone.port();
    }
    fake.on("GET", "/v1/drop", Reply::drop());
    fake.on("GET", "/v1/me", raw(200, "{}"));
    struct Case {
        const char* name;
        Session session;
        const char* path;
    };
    // An empty base, a non-HTTP scheme and a token holding CR LF are all refused as network
    // errors, just like a closed port or a dropped connection.
    const std::vector<Case> cases = {
        {"closed port", {"http://127.0.0.1:" + std::to_string(closed_port), "t"}, "/v1/me"},
        {"dropped connection", session(), "/v1/drop"},
        {"empty base", {"", "t"}, "/v1/me"},
        {"not the web", {"file:///etc", "t"}, "/passwd"},
        {"token that would split the header", {fake.base_url(), "t\r\nx-injected: 1"}, "/v1/me"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = api_get(c.session, c.path);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, ErrorKind::network);
        EXPECT_EQ(result.error().message.rfind("request failed: ", 0), 0u)
            << result.error().message;
    }
    // The CR LF token targeted the live fake, so this check shows it was refused before any
    // request was sent.
    EXPECT_TRUE(fake.requests_to("GET", "/v1/me").empty());
}

// The 30-second time-out, shortened through the test-only variable.
class SlowServerTest : public RequestTest {
protected:
    // The time-out is lowered to 400 ms for every test of this fixture, and TearDown removes the
    // variable again.
    void SetUp() override { ::setenv("QUARN_TEST_HTTP_TIMEOUT_MS", "400", 1); }
    void TearDown() override { ::unsetenv("QUARN_TEST_HTTP_TIMEOUT_MS"); }
};

TEST_F(SlowServerTest, HeadersLaterThanTheTimeOutAreNoAnswer) {
    Reply slow = raw(200, "{}");
    // 1500 ms before the headers is well past the 400 ms limit.
    slow.delay = std::chrono::milliseconds(1500);
    fake.on("GET", "/v1/slow", slow);
    auto result = api_get(session(), "/v1/slow");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ErrorKind::network);
    EXPECT_EQ(result.error().message.rfind("request failed: ", 0), 0u);
}

// Each 250 ms wait is under the 400 ms limit, while the two together make 500 ms. The read
// succeeds, so the body's clock starts fresh once the headers are in.
TEST_F(SlowServerTest, TheBodyGetsItsOwnTimeOutAfterTheHeaders) {
    Reply both_late = raw(200, "[1]");
    both_late.delay = std::chrono::milliseconds(250);
    both_late.body_delay = std::chrono::milliseconds(250);
    fake.on("GET", "/v1/late", both_late);
    auto late = api_get(session(), "/v1/late");
    ASSERT_TRUE(late.ok()) << late.error().message;
    EXPECT_EQ(late.value(), json::array({1}));
}

// Even a 404 ends as a timed-out network failure when its body stalls, because its detail would
// have to be read to judge it.
TEST_F(SlowServerTest, ABodyThatNeverArrivesIsANetworkFailure) {
    Reply stalled = raw(200, "[1]");
    stalled.body_delay = std::chrono::milliseconds(1500);
    fake.on("GET", "/v1/stalled", stalled);
    Reply refused = Reply::json(404, {{"detail", "hidden"}});
    refused.body_delay = std::chrono::milliseconds(1500);
    fake.on("GET", "/v1/refused", refused);
    for (const char* path : {"/v1/stalled", "/v1/refused"}) {
        SCOPED_TRACE(path);
        auto answer = api_get(session(), path);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().kind, ErrorKind::network);
        EXPECT_TRUE(answer.error().message.starts_with("request failed: timed out"))
            << answer.error().message;
    }
}

// --- the paged read ---

Reply page(std::string body, test::FakeHeaders headers = {}) {
    // A 200 answer with the given body and headers, used for the paged-read cases.
    Reply reply = raw(200, std::move(body));
    reply.headers = std::move(headers);
    return reply;
}

// Any JSON value is a page (of no rows unless it is an array) and a blank
// body is one without rows, as it is null to the plain calls; a body that is
// not JSON is a bad response, as it is to every other read.
TEST_F(RequestTest, PageRowsAreTheElementsOfATopLevelArrayOnly) {
    // Marks a case that must fail as a bad response rather than yield rows.
    constexpr int k_bad = -1;
    struct Case {
        const char* body;
        int rows;  // or k_bad
    };
    // A leading byte-order mark is skipped, and brackets inside a string are not counted as rows.
    // A trailing comma, a lone surrogate escape and two objects without a comma are refused. An
    // invalid byte inside a string is still one row, since bytes are repaired here.
    for (const Case& c : std::vector<Case>{{" [1,\"a\",{}] \n", 3},
                                           {"{\"rows\":[1,2]}", 0},
                                           {"[1,", k_bad},
                                           {"[1] x", k_bad},
                                           {"", 0},
                                           {" \n\t", 0},
                                           {"5", 0},
                                           {"null", 0},
                                           {"\xEF\xBB\xBF[{\"a\":\"],[\\\"\"},[]]", 2},
                                           {"[1,]", k_bad},
                                           {"[\"\\ud800\"]", k_bad},
                                           {"[{\"a\":1}{\"b\":2}]", k_bad},
                                           {"<html>502 Bad Gateway</html>", k_bad},
                                           {"[\"\xFF\"]", 1}}) {
        SCOPED_TRACE(c.body);
        fake.on("GET", "/v1/logs", page(c.body));
        auto result = api_get_page(session(), "/v1/logs");
        if (c.rows == k_bad) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind, ErrorKind::failure);
            EXPECT_EQ(result.error().message.rfind("bad response: ", 0), 0u)
                << result.error().message;
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result->rows.size(), static_cast<size_t>(c.rows));
        // None of these replies carries a Link or meta header, so neither cursor nor meta is set.
        EXPECT_FALSE(result->cursor);
        EXPECT_FALSE(result->meta);
    }
}

TEST_F(RequestTest, PageCursorIsCutFromTheLinkHeader) {
    struct Case {
        std::string link;
        std::optional<std::string> cursor;
    };
    // The cursor starts after the first "cursor=" in the header, and these rows pin exactly where
    // it ends. It stops at '&', loses a trailing '>' or quote, and stops where a second "cursor="
    // begins. A '>' followed by more text stays part of the cursor. No "cursor=" at all gives no
    // cursor, while a bare "cursor=" gives an empty one.
    const std::vector<Case> cases = {
        {"</v1/logs?cursor=abc&limit=200>; rel=next", "abc"},
        {"</v1/logs?limit=1&cursor=abc>", "abc"},
        {"</v1/logs?cursor=abc>; rel=next", "abc>; rel=next"},
        {"</v1/logs?cursor=abc\">\"", "abc"},
        {"</v1/logs?cursor=one&cursor=two>", "one"},
        {"</v1/logs?cursor=onecursor=two>", "one"},
        {"</v1/logs?limit=5>", std::nullopt},
        {"</v1/logs?cursor=", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        fake.on("GET", "/v1/logs", page("[]", {{"Link", c.link}}));
        auto result = api_get_page(session(), "/v1/logs");
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result->cursor, c.cursor);
    }
}

TEST_F(RequestTest, PageTakesTheFirstOfSeveralLinkHeaders) {
    // Header names are matched without regard to case, and only the first Link header is used.
    fake.on("GET", "/v1/logs", page("[]", {{"link", "<?cursor=first>"}, {"LINK", "<?cursor=2>"}}));
    auto result = api_get_page(session(), "/v1/logs");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->cursor, "first");
}

// The meta header is parsed only when all its bytes are printable ASCII. A tab is accepted, but
// the é bytes above 126 make the meta absent, just as they make the link absent.
TEST_F(RequestTest, PageMetaIsParsedFromItsHeaderWhenPrintableJson) {
    struct Case {
        std::string header;
        std::optional<json> meta;
    };
    const std::vector<Case> cases = {
        {R"({"bytes":10,"ms":3})", json{{"bytes", 10}, {"ms", 3}}},
        {"42", json(42)},
        {"not json", std::nullopt},
        {"{\"q\":\"caf\xC3\xA9\"}", std::nullopt},
        {"{\"a\":\t1}", json{{"a", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        fake.on("GET", "/v1/logs",
                page("[]", {{"X-Quarn-Log-Meta", c.header}, {"link", "<?cursor=x\xC3\xA9>"}}));
        auto result = api_get_page(session(), "/v1/logs");
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result->meta, c.meta);
        EXPECT_FALSE(result->cursor) << "a link with a byte above 126 counts as absent";
    }
}

// Paged reads also look at a string `code`. 429, "budget_exceeded" and "quota" all give
// budget_exhausted, whatever the status. The match is case-sensitive, and a numeric code is
// ignored. A Link header on a refusal does not turn it into a page.
TEST_F(RequestTest, RefusedPageReadsUseTheBudgetAwareKinds) {
    const std::vector<JudgeCase> cases = {
        {"429", raw(429, ""), {}, ErrorKind::budget_exhausted, "HTTP 429 Too Many Requests"},
        {"budget code",
         Reply::json(400, {{"code", "budget_exceeded"}}),
         {},
         ErrorKind::budget_exhausted,
         "HTTP 400 Bad Request"},
        {"Quota is case-sensitive",
         Reply::json(400, {{"code", "Quota"}}),
         {},
         ErrorKind::usage,
         "HTTP 400 Bad Request"},
        {"numeric code ignored",
         Reply::json(403, {{"code", 7}, {"detail", "no"}}),
         {},
         ErrorKind::auth,
         "no"},
        {"500 quota",
         Reply::json(500, {{"detail", "boom"}, {"code", "quota"}}),
         {},
         ErrorKind::budget_exhausted,
         "boom"},
        {"404", Reply::json(404, {{"detail", "no app"}}), {}, ErrorKind::not_found, "no app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply reply = c.reply;
        reply.headers.emplace_back("link", "<?cursor=abc>");
        fake.on("GET", "/v1/logs", reply);
        auto result = api_get_page(session(), "/v1/logs");
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(result.error().message, c.message);
    }
}

// A page that breaks off is no page: never an empty list of rows.
TEST_F(RequestTest, PageReadThatBreaksOffIsANetworkError) {
    // The raw answer promises 90 bytes of body, sends fewer and then closes the connection; the
    // partial rows must not come back as a shorter page.
    fake.on("GET", "/v1/logs",
            Reply::wire_fault("HTTP/1.1 200 OK\r\nContent-Length: 90\r\n\r\n[{\"m\":1},",
                              test::WireEnd::close));
    auto page = api_get_page(session(), "/v1/logs");
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().kind, ErrorKind::network);
    EXPECT_EQ(page.error().message.rfind("request failed: ", 0), 0u) << page.error().message;
}

TEST_F(RequestTest, PageReadWithoutAnAnswerIsANetworkError) {
    fake.on("GET", "/v1/logs", Reply::drop());
    auto result = api_get_page(session(), "/v1/logs");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ErrorKind::network);
}

// The code can override even a 2xx status toward budget_exhausted. An unrelated code leaves the
// status to decide, and a status with no mapping, such as 418, is failure.
TEST(KindForStatus, CodesOnlyMatterForBudgetAndQuota) {
    EXPECT_EQ(kind_for_status(429, std::nullopt), ErrorKind::budget_exhausted);
    EXPECT_EQ(kind_for_status(200, std::string("over_budget")), ErrorKind::budget_exhausted);
    EXPECT_EQ(kind_for_status(412, std::string("nope")), ErrorKind::conflict);
    EXPECT_EQ(kind_for_status(418, std::nullopt), ErrorKind::failure);
}

// Only ASCII letters, digits and "-._~" are kept. Every other byte, '+' and '%' included, becomes
// %XX with upper-case hex, one escape per UTF-8 byte. urlencode_bytes does the same for raw bytes,
// NUL included.
TEST(UrlEncode, EncodesEveryByteButTheUnreservedOnes) {
    EXPECT_EQ(urlencode("a b/c~d"), "a%20b%2Fc~d");
    EXPECT_EQ(urlencode("é"), "%C3%A9");
    EXPECT_EQ(urlencode("AZaz09-._~+&=?%"), "AZaz09-._~%2B%26%3D%3F%25");
    EXPECT_EQ(urlencode(""), "");
    EXPECT_EQ(urlencode_bytes({0x00, 0xFF, 'a'}), "%00%FFa");
    EXPECT_EQ(urlencode_bytes({}), "");
}

}  // namespace
}  // namespace quarn
