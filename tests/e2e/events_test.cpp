// events end to end. Follow mode has no end of its own; these tests end it
// the way the command itself allows, with a failing poll after a few rounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_platform/fake_platform.hpp"
#include "support/app_folder_test.hpp"
#include "support/process.hpp"
#include "support/quarn_env.hpp"

namespace quarn::test {
namespace {

using nlohmann::json;

// The path carries app id app-7, so each run first resolves app web through the app listing.
constexpr const char* k_events = "/v1/projects/demo/apps/app-7/events";

json event(std::int64_t at, const std::string& kind, const std::string& message) {
    return {{"at", at}, {"kind", kind}, {"message", message}};
}

class EventsTest : public AppCommandTest {
protected:
    // Shortens the follow-mode poll interval to 10 ms through the test-only variable, so several
    // rounds fit in a test.
    void SetUp() override {
        AppCommandTest::SetUp();
        m_env.env()["QUARN_TEST_POLL_INTERVAL_MS"] = "10";
    }
};

// The first two events share at 42 and kind Scheduled, so the second is dropped although its
// message differs. The key is at plus kind, and the first of a key wins.
TEST_F(EventsTest, OnceInBothForms) {
    const json events =
        json::array({event(42, "Scheduled", "placed on node-1"),
                     event(42, "Scheduled", "again"),
                     {{"message", "x"}, {"at", 43}, {"kind", "Pulled"}, {"extra", {{"b", 1}}}}});
    m_fake.on("GET", k_events, Reply::json(200, events));

    auto human = m_env.run({"events"});
    EXPECT_EQ(human.exit_code, 0) << human.err;
    EXPECT_EQ(human.out, "Scheduled  placed on node-1\nPulled  x\n");

    auto machine = m_env.run({"--json", "events"});
    EXPECT_EQ(machine.exit_code, 0) << machine.err;
    // JSON mode prints each kept event as its own line, with keys sorted and unknown members kept.
    // A summary line closes the output, giving the app name and the count of 2.
    EXPECT_EQ(machine.out, R"({"at":42,"kind":"Scheduled","message":"placed on node-1"})"
                           "\n"
                           R"({"at":43,"extra":{"b":1},"kind":"Pulled","message":"x"})"
                           "\n"
                           R"({"command":"events","data":{"app":"web","count":2},"ok":true})"
                           "\n");
}

TEST_F(EventsTest, OddAnswersCountAsFewerEvents) {
    struct Case {
        std::string name;
        json answer;
        std::string human;
        int count;
    };
    // Missing or mistyped members read as empty kind and at 0. So {}, 7, the mistyped object and
    // at 1.5 all collapse into one key, and the first, {}, prints as two spaces. An at of 2^64-1
    // reads as 0 and so collides with event(0, "K", ...).
    const Case cases[] = {
        {"no events", json::array(), "", 0},
        {"not an array", {{"items", json::array({event(1, "A", "a")})}}, "", 0},
        {"members missing or mistyped share one key",
         json::array(
             {json::object(), 7, {{"at", "1"}, {"kind", 5}, {"message", "m"}}, {{"at", 1.5}}}),
         "  \n", 1},
        {"an at above the signed range counts as zero",
         json::array(
             {json::parse(R"({"at":18446744073709551615,"kind":"K"})"), event(0, "K", "same key")}),
         "K  \n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_fake.on("GET", k_events, Reply::json(200, c.answer));
        auto human = m_env.run({"events"});
        EXPECT_EQ(human.exit_code, 0) << human.err;
        EXPECT_EQ(human.out, c.human);
        auto machine = m_env.run({"--json", "events"});
        // Takes the summary line by searching for a newline before the trailing one. With a single
        // line, rfind returns npos, and npos+1 wraps to 0, which selects the whole output.
        const auto last_line =
            machine.out.substr(machine.out.rfind('\n', machine.out.size() - 2) + 1);
        EXPECT_EQ(json::parse(last_line)["data"]["count"], c.count) << machine.out;
    }
}

// The six replies are used in order. Round 2 repeats a, round 3 adds b, round 4 is empty and round
// 5 repeats both. Only a and b ever print, because seen keys survive an empty round. The 404 ends
// the loop with exit 4 after exactly six GETs.
TEST_F(EventsTest, FollowPrintsOnlyNewEventsUntilAPollFails) {
    const json first = json::array({event(1, "Scheduled", "a")});
    const json second = json::array({event(1, "Scheduled", "a"), event(2, "Started", "b")});
    m_fake.on("GET", k_events,
              std::vector<Reply>{Reply::json(200, first), Reply::json(200, first),
                                 Reply::json(200, second), Reply::json(200, json::array()),
                                 Reply::json(200, second),
                                 Reply::json(404, {{"detail", "app is gone"}})});

    auto human = m_env.run({"events", "--follow"});
    EXPECT_EQ(human.exit_code, 4);
    EXPECT_EQ(human.out, "Scheduled  a\nStarted  b\n");
    EXPECT_EQ(human.err, "error: app is gone\n");
    EXPECT_EQ(m_fake.requests_to("GET", k_events).size(), 6u);
}

// Follow in JSON mode prints each event as its own line with no summary envelope. The 401 exits 3,
// with error code auth in the JSON on standard error.
TEST_F(EventsTest, FollowInJsonModePrintsNoEnvelope) {
    m_fake.on("GET", k_events,
              std::vector<Reply>{Reply::json(200, json::array({event(1, "A", "a")})),
                                 Reply::json(200, json::array({event(2, "B", "b")})),
                                 Reply::json(401, {{"detail", "expired"}})});
    auto machine = m_env.run({"--json", "events", "-f"});
    EXPECT_EQ(machine.exit_code, 3);
    EXPECT_EQ(machine.out, R"({"at":1,"kind":"A","message":"a"})"
                           "\n"
                           R"({"at":2,"kind":"B","message":"b"})"
                           "\n");
    EXPECT_EQ(json::parse(machine.err)["error"]["code"], "auth");
}

// An app absent from the listing fails before any events request is made.
TEST_F(EventsTest, PrologueFailuresComeFirst) {
    auto unknown = m_env.run({"-a", "api", "events"});
    EXPECT_EQ(unknown.exit_code, 4);
    EXPECT_EQ(unknown.err, "error: app 'api' not found in project demo\n");
    EXPECT_TRUE(m_fake.requests_to("GET", k_events).empty());
}

}  // namespace
}  // namespace quarn::test
