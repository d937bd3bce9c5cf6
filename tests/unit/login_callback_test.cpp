// The pieces of the browser road that are pure text: decoding the callback's
// query, the reply page, and the account label.
#include <gtest/gtest.h>

#include "api/login.hpp"

namespace quarn {
namespace {

// '+' becomes a space before percent escapes are decoded, so "%2B" still yields a literal '+'. An
// escape without two hex digits stays as written. Hex digits may be either case. Decoded bytes
// that are not valid UTF-8 become U+FFFD (EF BF BD). In "%%41" the first '%' is kept and "%41"
// becomes 'A'.
TEST(FormDecode, PlusFirstThenPercentBytesThenLossyUtf8) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : std::vector<Case>{{"a+b%2Bc", "a b+c"},
                                           {"%zz", "%zz"},
                                           {"%4", "%4"},
                                           {"x%4", "x%4"},
                                           {"%E2%9C%93", "\xE2\x9C\x93"},
                                           {"%FF", "\xEF\xBF\xBD"},
                                           {"%e2%9c%93", "\xE2\x9C\x93"},
                                           {"%%41", "%A"},
                                           {"", ""}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(form_decode(c.in), c.out);
    }
}

// Builds the smallest request the parser sees from a browser: a request line, one header, and a
// blank line.
std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Only token, refresh, account and error are read; the unknown key x is ignored.
TEST(ParseCallback, ReadsTheFourKeysFromTheRequestLineQuery) {
    auto q = parse_callback_request(get("/callback?token=t%2B1&refresh=r&account=a+b&x=1"));
    EXPECT_EQ(q.token, "t+1");
    EXPECT_EQ(q.refresh, "r");
    EXPECT_EQ(q.account, "a b");
    EXPECT_FALSE(q.error);
}

// Keys are compared raw and case-sensitively, before decoding, so "Account" and "acc%6Funt" do not
// match. A key without '=' gives nothing, and the value runs from the first '='. The method and
// path do not matter. Tabs and a UTF-8 no-break space separate words. The query is read only from
// the first line, and a line with a single word carries nothing.
TEST(ParseCallback, KeysMatchExactlyAndTheLastPieceWins) {
    struct Case {
        std::string request;
        std::optional<std::string> account;
    };
    const std::vector<Case> cases = {
        {get("/?Account=x&acc%6Funt=x"), std::nullopt},
        {get("/?account=1&account=2"), "2"},
        {get("/?account"), std::nullopt},
        {get("/?account=a=b"), "a=b"},
        {get("/?account="), ""},
        {get("/any/path?account=p"), "p"},
        {"GET\t /x?account=tabs \t HTTP/1.1", "tabs"},
        {"GET /x?account=no-line-end", "no-line-end"},
        {"POST /x?account=m HTTP/1.1\r\n\r\nbody", "m"},
        {"GET\xC2\xA0/x?account=nbsp HTTP/1.1\r\n", "nbsp"},
        {"GET /x HTTP/1.1\r\nReferer: /?account=later\r\n", std::nullopt},
        {"GET\r\n/x?account=second-line", std::nullopt},
        {"", std::nullopt},
        {"/x?account=one-word", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(parse_callback_request(c.request).account, c.account);
    }
}

// A request line of `length` bytes whose query carries all four keys,
// the token last and as long as the line allows.
std::string long_request_line(std::size_t length) {
    // resize pads the token with 't' up to the requested length. A length shorter than this prefix
    // would cut the prefix instead.
    std::string line = "GET /callback/s?error=e&refresh=r&account=a&token=";
    line.resize(length, 't');
    return line;
}

TEST(ParseCallback, ARequestLineTheLimitCutsCarriesNothing) {
    struct Case {
        const char* name;
        std::string received;
        bool carries;
    };
    // A request line not ended by a line feed within the limit is treated as cut, and none of its
    // keys are read. This holds even when the line feed comes one byte later. A line of limit − 1
    // bytes counts as whole, whether or not a line feed follows. Bytes after a short line do not
    // matter.
    const std::size_t limit = k_callback_request_limit;
    const std::vector<Case> cases = {
        {"9000 bytes, no line feed", long_request_line(9000), false},
        {"exactly the limit, no line feed", long_request_line(limit), false},
        {"line feed just past the limit", long_request_line(limit) + "\n", false},
        {"one byte short, the peer done", long_request_line(limit - 1), true},
        {"line feed as the last byte", long_request_line(limit - 1) + "\n", true},
        {"line feed, then more to the limit",
         long_request_line(100) + "\r\n" + std::string(limit, 'h'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CallbackQuery q = parse_callback_request(c.received);
        EXPECT_EQ(q.error.has_value(), c.carries);
        EXPECT_EQ(q.refresh.has_value(), c.carries);
        EXPECT_EQ(q.account.has_value(), c.carries);
        EXPECT_EQ(q.token.has_value(), c.carries);
    }
}

// The invalid byte is replaced after decoding, and the bytes that follow are kept.
TEST(ParseCallback, InvalidUtf8InTheRequestIsReplaced) {
    auto q = parse_callback_request(
        "GET /?account=\xff"
        "a HTTP/1.1\r\n");
    EXPECT_EQ(q.account,
              "\xEF\xBF\xBD"
              "a");
}

// The cases show that any error, even an empty one, gives the failure message. A token without an
// error signs in. Neither one gives the unexpected-callback message.
TEST(CallbackReply, IsAFixedPageWhoseMessageFollowsTheQuery) {
    const std::string head =
        "<!doctype html><meta charset=utf-8><title>quarn</title><body style=\""
        "font-family:system-ui;max-width:32rem;margin:4rem auto;text-align:center\">"
        "<h2>quarn CLI</h2><p>";
    struct Case {
        CallbackQuery query;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"t", "denied", {}, {}}, "Login failed. You can close this tab and try again."},
        {{{}, "", {}, {}}, "Login failed. You can close this tab and try again."},
        {{"t", {}, {}, {}},
         "You're signed in to quarn. You can close this tab and return to the terminal."},
        {{{}, {}, "r", "a"}, "Unexpected callback. You can close this tab."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string page = head + c.message + "</p></body>";
        // Content-Length is the byte size of the page; the multi-byte apostrophe counts as one
        // byte.
        EXPECT_EQ(callback_reply(c.query),
                  "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
    }
}

// displayName is tried before display_name. Blank or non-string names are skipped. The chosen name
// is trimmed of spaces and tabs. Nested objects are not searched. Arrays and null fall back to the
// fallback exactly as given, untrimmed.
TEST(AccountLabel, FirstNonBlankNameTrimmedElseTheFallback) {
    struct Case {
        json me;
        std::string label;
    };
    const std::vector<Case> cases = {
        {{{"displayName", "  "}, {"username", " ada "}}, "ada"},
        {{{"display_name", "Ada L"}, {"displayName", "Ada"}}, "Ada"},
        {{{"displayName", 5}, {"display_name", "Ada L"}}, "Ada L"},
        {{{"email", "a@x.test"}, {"username", "\t"}}, "a@x.test"},
        {{{"user", {{"displayName", "nested"}}}}, " fallback "},
        {json::array({"Ada"}), " fallback "},
        {json(nullptr), " fallback "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.me.dump());
        EXPECT_EQ(account_label(c.me, " fallback "), c.label);
    }
}

}  // namespace
}  // namespace quarn
