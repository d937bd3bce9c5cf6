// The world of a command that works on an app folder: the real binary, run in
// a folder of its own (apart from HOME) with a service-account key, against a
// FakePlatform the test scripts. AppCommandTest adds the app itself: the
// folder's app.toml names app "web" in project "demo", and the platform's app
// list holds it with the id "app-7".
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "fake_platform/fake_platform.hpp"
#include "support/process.hpp"
#include "support/quarn_env.hpp"

namespace quarn::test {

inline constexpr const char* k_service_key = "svc-key";

class AppFolderTest : public testing::Test {
protected:
    AppFolderTest() {
        m_env.use_platform(m_fake);
        m_env.env()["QUARN_API_TOKEN"] = k_service_key;
        m_env.work_in(m_dir.path());
    }

    ProcessResult quarn(std::vector<std::string> args, const std::string& stdin_data = "") const {
        return m_env.run(std::move(args), stdin_data);
    }

    QuarnEnv m_env;
    TempDir m_dir;
    FakePlatform m_fake;
};

inline constexpr const char* k_demo_apps = "/v1/projects/demo/apps";
inline constexpr const char* k_demo_app = "/v1/projects/demo/apps/app-7";

inline nlohmann::json app_list_with(const std::string& name, const std::string& id) {
    return nlohmann::json::array({{{"metadata", {{"id", id}}}, {"spec", {{"name", name}}}}});
}

class AppCommandTest : public AppFolderTest {
protected:
    void SetUp() override {
        write_file(m_dir / "app.toml", "app = \"web\"\nproject = \"demo\"\n");
        m_fake.on("GET", k_demo_apps, Reply::json(200, app_list_with("web", "app-7")));
    }

    ProcessSpec spec(std::vector<std::string> args) const { return m_env.spec(std::move(args)); }

    static std::string envelope(const std::string& command, const nlohmann::json& data) {
        return nlohmann::json({{"command", command}, {"data", data}, {"ok", true}}).dump() + "\n";
    }
};

}  // namespace quarn::test
