// Which project and app a command acts on, and the app's id on the platform.
// The project comes from --project, else app.toml, else the saved context;
// the app from -a/--app, else app.toml. The first source present decides,
// and a blank value there is an error rather than a reason to look further.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/session.hpp"
#include "cli/records.hpp"
#include "config/api_paths.hpp"
#include "config/app_toml.hpp"
#include "output/result.hpp"

namespace quarn {

// `app_toml` is null when the command read none (or reading it failed).
Result<std::string> resolve_project(const Cli& cli, const AppToml* app_toml);
Result<std::string> resolve_app(const Cli& cli, const AppToml* app_toml);
// The same rule with the --app value given directly.
Result<std::string> resolve_app_name(const std::optional<std::string>& app_flag,
                                     const AppToml* app_toml);

// One GET of the project's app list; the id of the first app named `app`.
Result<std::string> find_app_id(const Session& session, const std::string& project,
                                const std::string& app);

}  // namespace quarn
