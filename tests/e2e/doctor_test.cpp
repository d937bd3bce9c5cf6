// doctor end to end. Host names in these tests either resolve from the local
// hosts file (localhost) or are refused by the resolver before any query
// leaves the machine (a name holding "/" or ":"), so no DNS server is asked.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/app_folder_test.hpp"
#include "support/quarn_env.hpp"

namespace quarn::test {
namespace {

using nlohmann::json;
using namespace std::string_literals;

// Checks `quarn doctor` end to end. check() builds one entry as doctor reports it, doctor_result()
// wraps a list of entries with an overall ok, and app_at() builds an app answer with a given
// status. DoctorTest extends AppCommandTest, whose fake platform, app folder and spec() the tests
// use, and answers the OpenAPI document that the api check fetches; auth_and_api() gives the two
// entries expected when both pass. Every test here expects exit 0, even with failed checks: the
// outcome lives in the printed checks. The app check runs only after app.toml names a project and
// an app that the list and read both return.
json check(const std::string& name, bool ok, const std::string& detail) {
    return {{"check", name}, {"detail", detail}, {"ok", ok}};
}

json doctor_result(const json& checks) {
    bool ok = true;
    // Starts true and folds with &&, so an empty list is ok and one false entry makes the whole
    // result false.
    for (const auto& c : checks) ok = ok && c["ok"].get<bool>();
    return {{"checks", checks}, {"ok", ok}};
}

json app_at(const json& status) {
    return {{"metadata", {{"id", "app-7"}}}, {"spec", {{"name", "web"}}}, {"status", status}};
}

class DoctorTest : public AppCommandTest {
protected:
    void SetUp() override {
        AppCommandTest::SetUp();
        m_fake.on("GET", "/v1/openapi.json", Reply::json(200, {{"openapi", "3.1.0"}}));
    }

    json auth_and_api() const {
        // The api check's detail is the platform's base URL.
        return json::array(
            {check("auth", true, "credentials resolved"), check("api", true, m_fake.base_url())});
    }
};

TEST_F(DoctorTest, WithoutALoginOnlyTheAuthCheckRuns) {
    // A separate env pointed at the fake but without a login: auth fails, and nothing else runs.
    QuarnEnv env;
    env.use_platform(m_fake);
    const std::string message = "not logged in — run `quarn login` or set QUARN_API_TOKEN";
    auto human = env.run({"doctor"});
    EXPECT_EQ(human.exit_code, 0) << human.err;
    EXPECT_EQ(human.out, "✗ auth: " + message + "\n");

    auto machine = env.run({"--json", "doctor"});
    EXPECT_EQ(machine.exit_code, 0) << machine.err;
    EXPECT_EQ(machine.out,
              envelope("doctor", doctor_result(json::array({check("auth", false, message)}))));
    EXPECT_EQ(machine.err, "");
    // No request reached the platform at all, not even the OpenAPI read.
    EXPECT_TRUE(m_fake.requests().empty());
}

TEST_F(DoctorTest, OutsideAnAppFolderAuthAndApiPass) {
    std::filesystem::remove(m_dir / "app.toml");
    // Flags name a project and an app, but without app.toml only auth and api run.
    auto human = quarn({"--project", "demo", "-a", "web", "doctor"});
    EXPECT_EQ(human.exit_code, 0) << human.err;
    EXPECT_EQ(human.out, "✓ auth: credentials resolved\n✓ api: " + m_fake.base_url() + "\n");

    auto machine = quarn({"--json", "doctor"});
    EXPECT_EQ(machine.out, envelope("doctor", doctor_result(auth_and_api())));
    // The app list is never asked for without app.toml, whatever -a says.
    EXPECT_TRUE(m_fake.requests_to("GET", k_demo_apps).empty());
    // The api check sends the resolved key as a bearer token.
    EXPECT_EQ(m_fake.requests_to("GET", "/v1/openapi.json")[0].header("authorization"),
              "Bearer svc-key");
}

TEST_F(DoctorTest, AnUnreachableApiFailsItsCheckAndLeavesTheAppOut) {
    // The fake is started to get a real URL, then destroyed, so requests to that address fail to
    // connect; QUARN_API points the binary there.
    auto gone = std::make_unique<FakePlatform>();
    const std::string base = gone->base_url();
    gone.reset();
    auto spec = this->spec({"--json", "doctor"});
    spec.env["QUARN_API"] = base;
    auto result = run_process(spec);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const json data = json::parse(result.out)["data"];
    ASSERT_EQ(data["checks"].size(), 2u) << result.out;
    EXPECT_EQ(data["checks"][0], check("auth", true, "credentials resolved"));
    EXPECT_EQ(data["checks"][1]["check"], "api");
    EXPECT_EQ(data["checks"][1]["ok"], false);
    // The failed api check ends the checks: no app entry follows, and the overall ok is false.
    EXPECT_TRUE(data["checks"][1]["detail"].get<std::string>().starts_with("request failed: "));
    EXPECT_EQ(data["ok"], false);
}

TEST_F(DoctorTest, TheAppAndItsHostName) {
    struct Case {
        std::string name;
        json status;
        // A vector, not a json: a braced json of one element is an array
        // under one compiler and the element itself under another.
        std::vector<json> app_and_dns;
    };
    // With an https URL, the host text after the scheme is resolved as it stands: a path or port
    // stays part of the name, which fails. Plain http, or no URL at all, adds no dns entry, and a
    // phase that is not a string prints "?".
    const Case cases[] = {
        {"resolving host",
         {{"phase", "Running"}, {"url", "https://localhost"}},
         {check("app", true, "web is Running"), check("dns", true, "localhost resolves")}},
        {"path after the host",
         {{"phase", "Running"}, {"url", "https://localhost/health"}},
         {check("app", true, "web is Running"),
          check("dns", false, "localhost/health does NOT resolve (cert cannot issue)")}},
        {"port after the host",
         {{"phase", "Pending"}, {"url", "https://localhost:8443"}},
         {check("app", true, "web is Pending"),
          check("dns", false, "localhost:8443 does NOT resolve (cert cannot issue)")}},
        // A name cannot hold a NUL byte; the text before it must not be
        // resolved in its place.
        {"NUL inside the host",
         {{"phase", "Running"}, {"url", "https://localhost\0.example"s}},
         {check("app", true, "web is Running"),
          check("dns", false, "localhost\0.example"s + " does NOT resolve (cert cannot issue)")}},
        {"plain http",
         {{"phase", "Running"}, {"url", "http://localhost"}},
         {check("app", true, "web is Running")}},
        {"no url and no phase", {{"phase", 3}}, {check("app", true, "web is ?")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_fake.on("GET", k_demo_app, Reply::json(200, app_at(c.status)));
        json checks = auth_and_api();
        // The expected list is the two passing checks followed by this case's app and dns entries.
        for (const auto& extra : c.app_and_dns) checks.push_back(extra);
        // --app names another app; the check still follows app.toml.
        auto result = quarn({"--json", "-a", "other", "doctor"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, envelope("doctor", doctor_result(checks)));
    }

    m_fake.on("GET", k_demo_app,
              Reply::json(200, app_at({{"phase", "Running"}, {"url", "https://localhost/x"}})));
    auto human = quarn({"doctor"});
    EXPECT_EQ(human.exit_code, 0) << human.err;
    EXPECT_EQ(human.out, "✓ auth: credentials resolved\n✓ api: " + m_fake.base_url() +
                             "\n✓ app: web is Running\n"
                             "✗ dns: localhost/x does NOT resolve (cert cannot issue)\n");
}

TEST_F(DoctorTest, AnyFailureOnTheWayToTheAppLeavesItOutSilently) {
    struct Case {
        std::string name;
        std::string app_toml;
        Reply apps;
        Reply app;
    };
    const Case cases[] = {
        {"invalid app.toml", "app = [", Reply::json(200, app_list_with("web", "app-7")),
         Reply::json(200, app_at({{"phase", "Running"}}))},
        {"no project", "app = \"web\"\n", Reply::json(200, app_list_with("web", "app-7")),
         Reply::json(200, app_at({{"phase", "Running"}}))},
        {"app not found", "app = \"web\"\nproject = \"demo\"\n",
         Reply::json(200, app_list_with("api", "app-7")),
         Reply::json(200, app_at({{"phase", "Running"}}))},
        {"app read fails", "app = \"web\"\nproject = \"demo\"\n",
         Reply::json(200, app_list_with("web", "app-7")), Reply::json(500, {})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(m_dir / "app.toml", c.app_toml);
        m_fake.on("GET", k_demo_apps, c.apps);
        m_fake.on("GET", k_demo_app, c.app);
        auto result = quarn({"--json", "doctor"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, envelope("doctor", doctor_result(auth_and_api())));
    }
}

TEST_F(DoctorTest, AFailedApiCheckStillLooksForTheApp) {
    write_file(m_dir / "app.toml", "app = \"web\"\nproject = \"a/b?c\"\n");
    // A 503 makes the api check fail with its detail as the text, yet the app is still looked up.
    m_fake.on("GET", "/v1/openapi.json", Reply::json(503, {{"detail", "maintenance"}}));
    // The project "a/b?c" and the id "i/d" are percent-encoded into single path segments,
    // a%2Fb%3Fc and i%2Fd.
    m_fake.on("GET", "/v1/projects/a%2Fb%3Fc/apps", Reply::json(200, app_list_with("web", "i/d")));
    m_fake.on("GET", "/v1/projects/a%2Fb%3Fc/apps/i%2Fd",
              Reply::json(200, app_at({{"phase", "Failed"}})));
    auto result = quarn({"--json", "doctor"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(
        result.out,
        envelope("doctor", doctor_result(json::array({check("auth", true, "credentials resolved"),
                                                      check("api", false, "maintenance"),
                                                      check("app", true, "web is Failed")}))));
}

}  // namespace
}  // namespace quarn::test
