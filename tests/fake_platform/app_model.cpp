/*
 * Keeps apps in memory and answers the fake platform's app routes for one project. The constructor
 * registers listing and deploy on the project's apps path. deploy creates or updates an app by
 * spec.name, bumps its version, resets its status and prepends a release; a newly created app also
 * gets GET routes for itself and its deployments. read_app counts reads, so an app reports
 * Deploying until reads_to_converge reads and Running after that. Every handler locks m_mutex
 * around the map, and each route captures this, so the model must outlive any request to those
 * routes.
 */
#include "fake_platform/app_model.hpp"

namespace quarn::test {

using nlohmann::json;

AppModel::AppModel(FakePlatform& fake, AppModelOptions options)
    : m_fake(fake), m_options(std::move(options)) {
    m_fake.on("GET", apps_path(), [this](const RecordedRequest&) { return list_apps(); });
    m_fake.on("POST", apps_path(), [this](const RecordedRequest& r) { return deploy(r); });
}

std::string AppModel::apps_path() const { return "/v1/projects/" + m_options.project + "/apps"; }

Reply AppModel::list_apps() {
    std::lock_guard lock(m_mutex);
    json apps = json::array();
    for (const auto& [id, app] : m_apps) apps.push_back(app.resource);
    return Reply::json(200, apps);
}

// Create-or-update by name, as the platform does: a new version each time.
Reply AppModel::deploy(const RecordedRequest& request) {
    // Parsing without exceptions turns bad JSON into a discarded value, which is not an object and
    // so also gets the 422.
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("spec") || !body["spec"].contains("name")) {
        return Reply::json(422, {{"detail", "spec.name is required"}});
    }
    const json& spec = body["spec"];
    std::lock_guard lock(m_mutex);
    App* app = nullptr;
    for (auto& [id, candidate] : m_apps) {
        if (candidate.resource["spec"]["name"] == spec["name"]) app = &candidate;
    }
    bool created = app == nullptr;
    if (created) {
        std::string id = "app-" + std::to_string(m_next_id++);
        app = &m_apps[id];
        app->resource = {{"metadata", {{"id", id}}}, {"status", {{"currentVersion", 0}}}};
    }
    // A new app starts at 0, so its first deploy is version 1 and each redeploy adds one.
    std::int64_t version = app->resource["status"]["currentVersion"].get<std::int64_t>() + 1;
    app->resource["spec"] = spec;
    app->resource["status"] = {{"phase", "Pending"},
                               {"currentVersion", version},
                               {"replicasReady", 0},
                               {"message", "scheduling"}};
    // Resetting reads sends a redeployed app back through Deploying.
    app->reads = 0;
    // Releases are kept newest first.
    app->releases.insert(app->releases.begin(), json{{"version", version},
                                                     {"outcome", "succeeded"},
                                                     {"image", spec.value("image", "")},
                                                     {"createdBy", m_options.created_by}});
    json answer = app->resource;
    // Only a new app needs routes, since an update reuses the routes already registered.
    if (created) route_app(answer["metadata"]["id"].get<std::string>());
    return Reply::json(200, answer);
}

void AppModel::route_app(const std::string& id) {
    std::string path = apps_path() + "/" + id;
    m_fake.on("GET", path, [this, id](const RecordedRequest&) { return read_app(id); });
    m_fake.on("GET", path + "/deployments",
              [this, id](const RecordedRequest&) { return read_releases(id); });
}

Reply AppModel::read_app(const std::string& id) {
    std::lock_guard lock(m_mutex);
    // at() would throw for an unknown id, but routes exist only for ids that deploy created.
    App& app = m_apps.at(id);
    ++app.reads;
    json& status = app.resource["status"];
    if (app.reads >= m_options.reads_to_converge) {
        status["phase"] = "Running";
        status["replicasReady"] = app.resource["spec"].value("replicas", 1);
        status.erase("message");
        status["url"] = "https://" + app.resource["spec"].value("name", std::string("app")) + "." +
                        m_options.project + ".quarn.test";
    } else {
        status["phase"] = "Deploying";
        status["message"] = "pulling image";
    }
    return Reply::json(200, app.resource);
}

Reply AppModel::read_releases(const std::string& id) {
    std::lock_guard lock(m_mutex);
    return Reply::json(200, m_apps.at(id).releases);
}

}  // namespace quarn::test
