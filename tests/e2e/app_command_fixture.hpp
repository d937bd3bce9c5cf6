// A world for the end-to-end tests of commands that act on one app: a folder
// whose app.toml names app "web" in project "demo", a service-account key,
// and a fake platform whose app list holds that app with the id "app-7".
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_platform/fake_platform.hpp"
#include "support/process.hpp"

namespace quarn::test {

inline constexpr const char* k_demo_apps = "/v1/projects/demo/apps";
inline constexpr const char* k_demo_app = "/v1/projects/demo/apps/app-7";

inline nlohmann::json app_list_with(const std::string& name, const std::string& id) {
    return nlohmann::json::array({{{"metadata", {{"id", id}}}, {"spec", {{"name", name}}}}});
}

class AppCommandTest : public testing::Test {
protected:
    void SetUp() override {
        write_file(m_dir / "app.toml", "app = \"web\"\nproject = \"demo\"\n");
        m_fake.on("GET", k_demo_apps, Reply::json(200, app_list_with("web", "app-7")));
    }

    ProcessSpec spec(std::vector<std::string> args) const {
        ProcessSpec spec;
        spec.args = std::move(args);
        spec.env = base_env();
        spec.env["HOME"] = m_home.path().string();
        spec.env["QUARN_API"] = m_fake.base_url();
        spec.env["QUARN_API_TOKEN"] = "svc-key";
        spec.cwd = m_dir.path();
        return spec;
    }

    ProcessResult quarn(std::vector<std::string> args) const {
        return run_process(spec(std::move(args)));
    }

    static std::string envelope(const std::string& command, const nlohmann::json& data) {
        return nlohmann::json({{"command", command}, {"data", data}, {"ok", true}}).dump() + "\n";
    }

    TempDir m_home;
    TempDir m_dir;
    FakePlatform m_fake;
};

}  // namespace quarn::test
