// The app's id by name, and the API paths built from names (see
// api_paths.hpp for why names are encoded as they are).
#include "api/json_read.hpp"
#include "api/request.hpp"
#include "config/resolve.hpp"

namespace quarn {

Result<std::string> find_app_id(const Session& session, const std::string& project,
                                const std::string& app) {
    auto apps = api_get(session, project_apps_path(project));
    if (!apps) return Err{std::move(apps).error()};
    const auto not_found = [&] {
        return Err{
            make_error(ErrorKind::not_found, "app '" + app + "' not found in project " + project)};
    };
    if (!apps->is_array()) return not_found();
    for (const json& row : *apps) {
        if (read_text(row, "/spec/name") != app) continue;
        auto id = read_id(row, "/metadata/id");
        if (!id) return not_found();
        return *std::move(id);
    }
    return not_found();
}

// Percent-encoding leaves "." alone, so a name that is exactly "." or ".."
// would still be a dot segment that clients and servers collapse into the
// parent path; those two are spelled with %2E instead.
std::string path_segment(std::string_view text) {
    if (text == ".") return "%2E";
    if (text == "..") return "%2E%2E";
    return urlencode(text);
}

std::string project_path(std::string_view project) {
    return "/v1/projects/" + path_segment(project);
}

std::string project_apps_path(std::string_view project) { return project_path(project) + "/apps"; }

std::string app_path(std::string_view project, std::string_view app_id) {
    return project_apps_path(project) + "/" + path_segment(app_id);
}

}  // namespace quarn
