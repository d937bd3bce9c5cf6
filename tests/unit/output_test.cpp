/*
 * Tests the output layer's two forms: compact_json renders values with keys in ascending byte
 * order and only the escapes JSON requires, and the printing functions write either human text or
 * one JSON line per call, chosen by the json flag in RunCtx. In human mode say and emit_event
 * print their text to stdout and emit_result prints nothing. In JSON mode only the event and
 * result envelopes appear. The capture helper records both streams around a callable, so each test
 * compares exact bytes.
 */
#include "output/output.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace quarn {
namespace {

struct Captured {
    std::string out;
    std::string err;
};

// Runs `print` with stdout and stderr captured through gtest.
Captured capture(const std::function<void()>& print) {
    // Both streams are captured before print runs and flushed after it, so any stdio output still
    // buffered is in the captures when they are read.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    print();
    std::fflush(stdout);
    std::fflush(stderr);
    Captured c;
    c.out = testing::internal::GetCapturedStdout();
    c.err = testing::internal::GetCapturedStderr();
    return c;
}

// 'Z' is byte 0x5A and 'a' is 0x61, so "Z" comes first; a key comes before any longer key it
// prefixes, as "a" does before "ab".
TEST(CompactJson, KeysInAscendingByteOrder) {
    json data = json::object();
    data["url"] = "u";
    data["app"] = "a";
    data["id"] = 1;
    data["a"] = 0;
    data["Z"] = 0;
    data["ab"] = 0;
    EXPECT_EQ(compact_json(data), R"({"Z":0,"a":0,"ab":0,"app":"a","id":1,"url":"u"})");
}

TEST(CompactJson, EscapesOnlyWhatJsonRequires) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"a/b", R"("a/b")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"✓ — é", "\"✓ — é\""},
        {"", R"("")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(compact_json(c.input), c.expected);
    }
}

TEST(CompactJson, InvalidUtf8IsReplacedNotThrown) {
    // The invalid byte 0xFF comes out as the UTF-8 bytes of U+FFFD instead of raising an
    // exception.
    EXPECT_EQ(compact_json(std::string("a\xff")), "\"a\xEF\xBF\xBD\"");
}

TEST(OutputForms, HumanMode) {
    // RunCtx takes the command name and then the json flag.
    RunCtx ctx{"deploy", false};
    auto c = capture([&] {
        say(ctx.json, "hello");
        emit_event(ctx, "→ deploying", json::object());
        emit_result(ctx, json{{"app", "web"}});
    });
    // In human mode emit_result prints nothing, the event's data object is not shown, and stderr
    // stays empty.
    EXPECT_EQ(c.out, "hello\n→ deploying\n");
    EXPECT_EQ(c.err, "");
}

TEST(OutputForms, JsonModePrintsOnlyMachineLines) {
    RunCtx ctx{"deploy", true};
    auto c = capture([&] {
        say(ctx.json, "hello");
        emit_event(ctx, "→ deploying", json::object());
        emit_result(ctx, nullptr);
    });
    // The text from say and the event's human text are dropped; the event line pairs its data with
    // the command name, and a null result keeps "data":null with ok true.
    EXPECT_EQ(c.out,
              "{\"data\":{},\"event\":\"deploy\"}\n"
              "{\"command\":\"deploy\",\"data\":null,\"ok\":true}\n");
}

// A result whose data was made at build time prints as the same data built
// at run time would, whatever the command's name holds.
TEST(OutputForms, ResultFromCompactTextIsTheSameEnvelope) {
    const json data = {{"b", {1, "x\"y"}}, {"a", nullptr}};
    // The second name holds quotes and a newline, so both routes must escape it the same way
    // inside the envelope.
    for (const char* command : {"docs", "odd \"name\"\n"}) {
        SCOPED_TRACE(command);
        RunCtx ctx{command, true};
        const auto built = capture([&] { emit_result(ctx, data); });
        // emit_result_text takes JSON text that is already compact and must print the same line
        // that emit_result prints for the value.
        const auto from_text = capture([&] { emit_result_text(ctx, compact_json(data)); });
        EXPECT_EQ(from_text.out, built.out);
        // In human mode the text form prints nothing either.
        EXPECT_EQ(capture([&] { emit_result_text({command, false}, "{}"); }).out, "");
    }
}

TEST(OutputForms, ErrorReport) {
    struct Case {
        bool json_mode;
        CliError error;
        std::string expected_err;
    };
    // The human form is "error: " plus the raw message, with newlines and quotes kept; the JSON
    // form is one line holding the command, a code and an escaped message, with ok false.
    const Case cases[] = {
        {false, {"no app", ErrorKind::usage}, "error: no app\n"},
        {false, {"", ErrorKind::failure}, "error: \n"},
        {false, {"line one\nline \"two\"", ErrorKind::failure}, "error: line one\nline \"two\"\n"},
        {true,
         {"no app — pass -a/--app", ErrorKind::usage},
         "{\"command\":\"status\",\"error\":{\"code\":\"usage\",\"message\":\"no app — pass "
         "-a/--app\"},\"ok\":false}\n"},
        {true,
         {"", ErrorKind::budget_exhausted},
         "{\"command\":\"status\",\"error\":{\"code\":\"budget_exhausted\",\"message\":\"\"},"
         "\"ok\":false}\n"},
        {true,
         {"a\n\"b\"", ErrorKind::not_found},
         "{\"command\":\"status\",\"error\":{\"code\":\"not_found\",\"message\":\"a\\n\\\"b\\\"\"},"
         "\"ok\":false}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.message);
        RunCtx ctx{"status", c.json_mode};
        auto captured = capture([&] { report_error(ctx, c.error); });
        // report_error writes nothing to stdout in either mode.
        EXPECT_EQ(captured.out, "");
        EXPECT_EQ(captured.err, c.expected_err);
    }
}

TEST(ErrorKinds, CodeTextsAndExitCodes) {
    const std::pair<ErrorKind, std::string_view> table[] = {
        {ErrorKind::ok, "ok"},
        {ErrorKind::failure, "failure"},
        {ErrorKind::usage, "usage"},
        {ErrorKind::auth, "auth"},
        {ErrorKind::not_found, "not_found"},
        {ErrorKind::conflict, "conflict"},
        {ErrorKind::deploy_failed, "deploy_failed"},
        {ErrorKind::timeout, "timeout"},
        {ErrorKind::network, "network"},
        {ErrorKind::budget_exhausted, "budget_exhausted"},
    };
    // Exit codes follow the table order: ok is 0, failure is 1, and so on up to budget_exhausted
    // at 9.
    int number = 0;
    for (const auto& [kind, text] : table) {
        EXPECT_EQ(code_text(kind), text);
        EXPECT_EQ(exit_code(kind), number++);
    }
}

}  // namespace
}  // namespace quarn
