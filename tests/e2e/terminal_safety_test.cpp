// Texts the platform sends reach a person's terminal only as inert text: the
// hostile-text table through every kind of human output that prints them,
// and the same texts exactly in --json. And `open` hands the opener web pages
// only, without the service-account key in its environment.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_platform/fake_platform.hpp"
#include "support/app_folder_test.hpp"
#include "support/hostile_texts.hpp"
#include "support/process.hpp"

namespace quarn::test {
namespace {

using nlohmann::json;

// Splits on '\n' with getline, so a trailing newline adds no empty entry: "a\nb\n" gives two lines
// and "" gives none. The tests compare these counts with the number of hostile texts.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Adds expect_inert to the app-folder fixture, and every test in this fixture checks its human
// output through it.
class TerminalSafetyTest : public AppCommandTest {
protected:
    // Human output a terminal would only display, on both streams.
    static void expect_inert(const ProcessResult& result) {
        // Both streams are checked because refusals and errors print on stderr. The stream itself
        // is printed on failure so the offending byte can be seen.
        EXPECT_FALSE(first_control_byte(result.out)) << result.out;
        EXPECT_FALSE(first_control_byte(result.err)) << result.err;
    }
};

// For each hostile text, one app carries it in phase, url and message. Human status must show each
// in its shown form in a fixed column layout. --json must hand back the served object unchanged. A
// 404 whose detail is the text must print it in its message form.
TEST_F(TerminalSafetyTest, StatusAndErrorDetail) {
    for (const auto& text : hostile_texts()) {
        SCOPED_TRACE(text.name);
        const json app = {
            {"metadata", {{"id", "app-7"}}},
            {"status", {{"phase", text.raw}, {"url", text.raw}, {"message", text.raw}}}};
        // The same route is registered on every iteration and again for the 404 below, so these
        // expectations only hold if the latest registration is the one that answers.
        m_fake.on("GET", k_demo_app, Reply::json(200, app));
        auto human = quarn({"status"});
        EXPECT_EQ(human.exit_code, 0) << human.err;
        // The served app has no version or replica fields, so the expected layout shows v0 and 0/0
        // for them.
        EXPECT_EQ(human.out, "app:      web\nphase:    " + text.shown +
                                 "\nversion:  v0\nreplicas: 0/0\nurl:      " + text.shown +
                                 "\nmessage:  " + text.shown + "\n");
        expect_inert(human);
        auto machine = quarn({"--json", "status"});
        // Equality with the served object shows that the raw bytes survive JSON escaping and
        // parsing unchanged.
        EXPECT_EQ(json::parse(machine.out)["data"], app);

        m_fake.on("GET", k_demo_app, Reply::json(404, {{"detail", text.raw}}));
        auto failed = quarn({"status"});
        EXPECT_EQ(failed.exit_code, 4);
        EXPECT_EQ(failed.err, "error: " + text.in_message() + "\n");
        expect_inert(failed);
        auto failed_machine = quarn({"--json", "status"});
        // In --json mode the failure goes to stderr as an object whose error.message is the raw
        // detail, not the form shown to a person.
        EXPECT_EQ(json::parse(failed_machine.err)["error"]["message"], text.raw);
    }
}

// The parser's refusals quote the word they refuse; a script may pass a word
// it read from a file.
TEST_F(TerminalSafetyTest, WordsTheParserRefuses) {
    for (const auto& text : hostile_texts()) {
        SCOPED_TRACE(text.name);
        // There are three refusals: an unknown command word, an unknown --no flag after status,
        // and a global -a value ending in the byte 0xff, which is never valid UTF-8.
        const std::vector<std::vector<std::string>> lines = {
            {"no" + text.raw},
            {"status", "--no" + text.raw},
            {"-a", text.raw + "\xff", "status"},
        };
        for (const auto& line : lines) {
            auto refused = quarn(line);
            EXPECT_EQ(refused.exit_code, 2) << refused.err;
            EXPECT_EQ(refused.out, "");
            expect_inert(refused);
        }
        // Only the unknown command is checked for quoting the word. Its message must contain "no"
        // followed by the message form of the text.
        EXPECT_NE(quarn({"no" + text.raw}).err.find("no" + text.in_message()), std::string::npos);
    }
}

TEST_F(TerminalSafetyTest, EventsReleasesAndLogRows) {
    const auto texts = hostile_texts();
    json events = json::array();
    json releases = json::array();
    json rows = json::array();
    // Index i is each row's time or version, so line i of every human listing is expected to carry
    // text i.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& raw = texts[i].raw;
        events.push_back({{"at", i}, {"kind", raw}, {"message", raw}});
        releases.push_back({{"version", i}, {"outcome", raw}, {"image", raw}, {"createdBy", raw}});
        // Newest first: the page prints the last row first.
        rows.insert(rows.begin(),
                    json{{"createdAt", i}, {"level", raw}, {"process", raw}, {"message", raw}});
    }
    m_fake.on("GET", std::string(k_demo_app) + "/events", Reply::json(200, events));
    m_fake.on("GET", std::string(k_demo_app) + "/deployments", Reply::json(200, releases));
    m_fake.on("GET", "/v1/logs", Reply::json(200, rows));

    // Each const char* in the list converts to a std::string. Only logs needs --since.
    for (const std::string command : {"events", "releases", "logs"}) {
        SCOPED_TRACE(command);
        auto human = command == "logs" ? quarn({command, "--since", "1h"}) : quarn({command});
        ASSERT_EQ(human.exit_code, 0) << human.err;
        expect_inert(human);
        const auto lines = lines_of(human.out);
        // Equal counts mean that no text added or removed a line break within a row.
        ASSERT_EQ(lines.size(), texts.size()) << "one line per row";
        for (std::size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i].name);
            EXPECT_NE(lines[i].find(texts[i].shown), std::string::npos) << lines[i];
            if (command == "events") {
                // An events line is exactly kind, two spaces, then message. The at field is not
                // printed.
                EXPECT_EQ(lines[i], texts[i].shown + "  " + texts[i].shown);
            }
        }
    }

    // On a terminal the page is printed in colour: colour sequences pass, and
    // nothing else does; a colour a row turns on does not outlive its line.
    ProcessSpec coloured = spec({"logs", "--since", "1h"});
    // The child's stdout is made a terminal so the CLI turns colour on.
    coloured.stdout_terminal = true;
    auto in_colour = run_process(coloured);
    ASSERT_EQ(in_colour.exit_code, 0) << in_colour.err;
    EXPECT_FALSE(first_control_byte(in_colour.out, true)) << in_colour.out;
    const auto coloured_lines = lines_of(in_colour.out);
    ASSERT_EQ(coloured_lines.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].name);
        // Every row carries the reset sequence, whatever its text.
        EXPECT_NE(coloured_lines[i].find("\x1b[0m"), std::string::npos) << "printed in colour";
        EXPECT_NE(coloured_lines[i].find(texts[i].in_colour()), std::string::npos)
            << coloured_lines[i];
        if (texts[i].in_colour().find('\x1b') != std::string::npos) {
            EXPECT_TRUE(coloured_lines[i].ends_with("\x1b[0m")) << "the row's colour ends with it";
        }
    }

    // Events print one JSON object per line, plus one more line that is not compared. Only the
    // first texts.size() lines must equal the served events.
    std::vector<std::string> machine_events = lines_of(quarn({"--json", "events"}).out);
    ASSERT_EQ(machine_events.size(), texts.size() + 1);
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(json::parse(machine_events[i]), events[i]);
    // Releases come back as one envelope whose data is the served array.
    EXPECT_EQ(json::parse(quarn({"--json", "releases"}).out)["data"], releases);
    std::vector<std::string> machine_rows =
        lines_of(quarn({"--json", "logs", "--since", "1h"}).out);
    ASSERT_EQ(machine_rows.size(), texts.size() + 1);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].name);
        EXPECT_EQ(json::parse(machine_rows[i])["message"], texts[i].raw);
    }
}

class OpenTest : public AppCommandTest {
protected:
    // The xdg-open script put on PATH appends one line per call: its arguments, a bar, then the
    // token. ${QUARN_API_TOKEN-unset} prints unset only when the variable is absent, so an empty
    // token would still print as empty.
    void SetUp() override {
        AppCommandTest::SetUp();
        // Records each URL and whether the service-account key came along.
        m_env.put_on_path("xdg-open",
                          "#!/bin/sh\nprintf '%s|%s\\n' \"$*\" \"${QUARN_API_TOKEN-unset}\" >> '" +
                              m_opened.string() + "'\n");
    }

    void serve_url(const std::string& url) {
        m_fake.on("GET", k_demo_app,
                  Reply::json(200, {{"metadata", {{"id", "app-7"}}}, {"status", {{"url", url}}}}));
    }

    // Polls up to 100 times, 20 ms apart, which is about two seconds. It then returns whatever the
    // file holds, which may still be empty.
    std::string opened_after_a_moment() const {
        // The opener runs detached; give it a moment to write.
        for (int i = 0; i < 100 && read_file(m_opened).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return read_file(m_opened);
    }

    // Initialised after the base class, so m_env already exists when home() is read.
    std::filesystem::path m_opened = m_env.home() / "opened";
};

// Each refused URL must fail the human run with exit 1, an empty stdout and the stated reason.
// --json still succeeds and reports the URL without opening it. Strings starting with a dash fail
// for having no scheme, so none can reach the opener as an option.
TEST_F(OpenTest, OnlyWebPagesReachTheOpener) {
    struct Case {
        std::string url;
        std::string error;  // empty: opens
    };
    const std::vector<Case> cases = {
        {"file:///etc/passwd", "its scheme 'file' is not http or https"},
        {"javascript:alert(1)", "its scheme 'javascript' is not http or https"},
        {"ssh://attacker.test/x", "its scheme 'ssh' is not http or https"},
        {"-a Calculator", "it has no http or https scheme"},
        {"--args https://web.test", "it has no http or https scheme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        serve_url(c.url);
        auto human = quarn({"open"});
        EXPECT_EQ(human.exit_code, 1);
        EXPECT_EQ(human.out, "");
        EXPECT_EQ(human.err, "error: refusing to open the app's URL: " + c.error + "\n");
        auto machine = quarn({"--json", "open"});
        EXPECT_EQ(machine.exit_code, 0) << machine.err;
        EXPECT_EQ(machine.out, envelope("open", {{"url", c.url}}));
    }
    EXPECT_EQ(read_file(m_opened), "") << "nothing reached the opener";

    // An upper-case scheme is accepted, so the scheme check ignores case. The URL is printed and
    // passed to the opener as its only argument.
    serve_url("HTTPS://WEB.TEST/");
    auto opens = quarn({"open"});
    EXPECT_EQ(opens.exit_code, 0) << opens.err;
    EXPECT_EQ(opens.out, "HTTPS://WEB.TEST/\n");
    EXPECT_EQ(opened_after_a_moment(), "HTTPS://WEB.TEST/|unset\n")
        << "the URL alone, and no QUARN_API_TOKEN in the opener's environment";
}

}  // namespace
}  // namespace quarn::test
