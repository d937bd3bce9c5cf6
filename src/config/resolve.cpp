/*
 * Picks the project and app a command acts on. `project_candidate` returns the first source
 * present in order of precedence, and the public functions turn an absent or blank result into a
 * usage error carrying a hint.
 */
#include "config/resolve.hpp"

#include "config/context.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

constexpr const char* k_no_project =
    "no project — pass --project, set it in app.toml, or `quarn projects use <p>`";
constexpr const char* k_no_app =
    "no app — pass -a/--app or run inside a directory with an app.toml";

std::optional<std::string> project_candidate(const Cli& cli, const AppToml* app_toml) {
    if (cli.project) return cli.project;
    if (app_toml && app_toml->project) return app_toml->project;
    // The saved context is read from disk only when neither the flag nor app.toml gives a project.
    if (auto saved = load_saved_context()) return std::move(saved->project);
    return std::nullopt;
}

}  // namespace

Result<std::string> resolve_project(const Cli& cli, const AppToml* app_toml) {
    auto candidate = project_candidate(cli, app_toml);
    // For example, --project "" is refused even when app.toml names a project.
    if (!candidate || is_blank(*candidate)) {
        return Err{make_error(ErrorKind::usage, k_no_project)};
    }
    return *std::move(candidate);
}

Result<std::string> resolve_app_name(const std::optional<std::string>& app_flag,
                                     const AppToml* app_toml) {
    std::optional<std::string> candidate = app_flag;
    // `app` is a plain string in the model, so any app.toml gives a candidate; an empty name there
    // is then refused as blank.
    if (!candidate && app_toml) candidate = app_toml->app;
    if (!candidate || is_blank(*candidate)) return Err{make_error(ErrorKind::usage, k_no_app)};
    return *std::move(candidate);
}

Result<std::string> resolve_app(const Cli& cli, const AppToml* app_toml) {
    return resolve_app_name(cli.app, app_toml);
}

}  // namespace quarn
