// The API paths built from names. A project or app name goes in as one
// percent-encoded path segment, so a name holding "/", "?", "#" or being
// ".." still addresses the resource of that name and no other. Flows build
// their paths with these helpers, never by hand.
#pragma once

#include <string>
#include <string_view>

namespace quarn {

// Any name as one path segment: percent-encoded, "." and ".." spelled %2E.
std::string path_segment(std::string_view text);

// "/v1/projects/{project}"
std::string project_path(std::string_view project);
// "/v1/projects/{project}/apps"
std::string project_apps_path(std::string_view project);
// "/v1/projects/{project}/apps/{app_id}"
std::string app_path(std::string_view project, std::string_view app_id);

}  // namespace quarn
