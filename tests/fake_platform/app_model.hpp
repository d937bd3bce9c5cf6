// A small stateful platform on top of FakePlatform, for the demo and the
// end-to-end tests of the deploy road: an app created by POST starts in
// "Pending" and converges to "Running" (one replica ready, a URL) after a
// few reads, and every deploy adds a release.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "fake_platform/fake_platform.hpp"

namespace quarn::test {

struct AppModelOptions {
    std::string project = "demo";
    int reads_to_converge = 2;  // reads of the app before it reports Running
    std::string created_by = "demo@quarn.test";
};

class AppModel {
public:
    AppModel(FakePlatform& fake, AppModelOptions options = {});
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

private:
    struct App {
        nlohmann::json resource;
        nlohmann::json releases = nlohmann::json::array();
        int reads = 0;
    };

    Reply list_apps();
    Reply deploy(const RecordedRequest& request);
    Reply read_app(const std::string& id);
    Reply read_releases(const std::string& id);
    void route_app(const std::string& id);
    std::string apps_path() const;

    FakePlatform& m_fake;
    AppModelOptions m_options;
    std::mutex m_mutex;
    std::map<std::string, App> m_apps;  // by id
    int m_next_id = 1;
};

}  // namespace quarn::test
