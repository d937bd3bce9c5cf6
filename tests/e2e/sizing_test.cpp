// sizes and scale end to end.
#include <gtest/gtest.h>

#include <algorithm>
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

// Sizes is answered from presets inside the binary.
TEST(SizesTest, TextTableNeedsNothing) {
    // No login, no app.toml, no platform.
    QuarnEnv env;
    auto result = env.run({"sizes"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Columns are padded, and cpu is given in millicores, memory in Mi.
    EXPECT_EQ(result.out,
              "SIZE           vCPU     MEMORY\n"
              "nano-1         100m      128Mi\n"
              "small-1        250m      256Mi\n"
              "small-2        500m      512Mi\n"
              "medium-1      1000m     1024Mi\n"
              "medium-2      2000m     2048Mi\n"
              "large-1       4000m     4096Mi\n");
    EXPECT_EQ(result.err, "");
}

TEST(SizesTest, JsonListsTheSixPresets) {
    QuarnEnv env;
    auto result = env.run({"--json", "sizes"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The JSON result is one line, a single envelope.
    ASSERT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1);
    const json envelope = json::parse(result.out);
    // Six presets, the same as the six rows of the text table.
    ASSERT_EQ(envelope["data"].size(), 6u);
    EXPECT_EQ(envelope["data"][0],
              json({{"cpuMillis", 100}, {"memoryMb", 128}, {"name", "nano-1"}}));
    EXPECT_EQ(envelope["data"][5]["name"], "large-1");
    EXPECT_EQ(envelope["command"], "sizes");
}

// AppCommandTest supplies m_env, m_fake and the app route k_demo_app used below.
class ScaleTest : public AppCommandTest {
protected:
    void SetUp() override {
        AppCommandTest::SetUp();
        // Every PATCH of the app gets m_answer back, which JsonResultIsTheAnswer compares against.
        m_fake.on("PATCH", k_demo_app, Reply::json(200, m_answer));
    }

    const json m_answer = {{"metadata", {{"id", "app-7"}}}, {"spec", {{"replicas", 2}}}};
};

TEST_F(ScaleTest, SendsOnlyWhatWasAsked) {
    struct Case {
        std::vector<std::string> args;
        std::string body;
    };
    // A known size name adds that preset's cpu and memory: small-1 adds 250 and 256. An unknown or
    // differently cased name, a zero or negative replica count, and an empty --size= are all sent
    // as given. Fields that were not asked for are left out.
    const Case cases[] = {
        {{"scale", "--size", "small-1", "--replicas", "2"},
         R"({"spec":{"cpuMillis":250,"memoryMb":256,"replicas":2,"size":"small-1"}})"},
        {{"scale", "--size", "huge-9"}, R"({"spec":{"size":"huge-9"}})"},
        {{"scale", "--size", "Small-1"}, R"({"spec":{"size":"Small-1"}})"},
        {{"scale", "--replicas", "0"}, R"({"spec":{"replicas":0}})"},
        {{"scale", "--replicas=-3"}, R"({"spec":{"replicas":-3}})"},
        {{"scale", "--size=", "--replicas", "1"}, R"({"spec":{"replicas":1,"size":""}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto result = m_env.run(c.args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, "✓ Scaled web.\n");
        auto patched = m_fake.requests_to("PATCH", k_demo_app);
        ASSERT_FALSE(patched.empty());
        // Requests pile up across cases, so only the last PATCH belongs to this case.
        EXPECT_EQ(patched.back().body, c.body);
    }
}

TEST_F(ScaleTest, JsonResultIsTheAnswer) {
    auto result = m_env.run({"--json", "scale", "--replicas", "2"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // With --json, data is the platform's answer as returned.
    EXPECT_EQ(result.out,
              json({{"command", "scale"}, {"data", m_answer}, {"ok", true}}).dump() + "\n");
}

TEST_F(ScaleTest, NothingToScaleComesFirst) {
    // Outside any project and without a login.
    QuarnEnv bare;
    // The missing-flags check comes before any need for a project or login, so a bare environment
    // is enough.
    auto result = bare.run({"scale"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "error: nothing to scale — pass --replicas and/or --size\n");
    EXPECT_EQ(result.out, "");
}

TEST_F(ScaleTest, FailuresKeepTheirKind) {
    m_fake.on("PATCH", k_demo_app, Reply::json(422, {{"detail", "unknown size"}}));
    auto refused = m_env.run({"scale", "--size", "huge-9"});
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_EQ(refused.out, "");
    // The platform's detail becomes the error message.
    EXPECT_EQ(refused.err, "error: unknown size\n");

    m_env.env().erase("QUARN_API_TOKEN");
    auto no_login = m_env.run({"scale", "--replicas", "1"});
    // Without a token, the command fails as an auth error with exit 3.
    EXPECT_EQ(no_login.exit_code, 3);
}

}  // namespace
}  // namespace quarn::test
