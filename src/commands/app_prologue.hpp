// The app prologue: the steps most app commands take before their first API
// call, always in this order: read app.toml, resolve the project, resolve the
// app, load the session, look up the app id. Each command states which of
// them it needs (a PrologueSteps value) and gets back one AppTarget; the
// first failing step ends the command with its error.
//
// A flow with a step of its own in between (destroy asks for confirmation
// before it logs in) stops early with `last` and later finishes the same
// target with `continue_app_prologue`.
#pragma once

#include <optional>
#include <string>

#include "api/session.hpp"
#include "cli/records.hpp"
#include "config/app_toml.hpp"
#include "config/resolve.hpp"
#include "output/result.hpp"

namespace quarn {

enum class AppTomlRule {
    none,      // the file is not read
    optional,  // any failure to read it, an invalid file included, counts as no file
    required,  // its error is the command's error
};

enum class AppNameSource {
    flag_or_file,  // -a/--app, else the file's `app`
    file_only,     // the file's `app` as written; --app is not read
    none,          // the command needs no app name
};

// The steps in the order they run.
enum class PrologueStep { app_toml, project, app, session, app_id };

struct PrologueSteps {
    AppTomlRule app_toml = AppTomlRule::optional;
    AppNameSource app_name = AppNameSource::flag_or_file;
    PrologueStep last = PrologueStep::app_id;  // the last step to run
};

// status, open, releases, rollback, events, runs, domains, scale, run.
inline constexpr PrologueSteps k_app_read_steps{};
// secrets: everything but the app id.
inline constexpr PrologueSteps k_app_session_steps{.last = PrologueStep::session};
// diff: the app named in the required file.
inline constexpr PrologueSteps k_file_app_steps{.app_toml = AppTomlRule::required,
                                                .app_name = AppNameSource::file_only};
// deploy: the required file, its project and a session; the app is the file's.
inline constexpr PrologueSteps k_deploy_steps{.app_toml = AppTomlRule::required,
                                              .app_name = AppNameSource::file_only,
                                              .last = PrologueStep::session};
// pg: the project and a session, no app.
inline constexpr PrologueSteps k_project_session_steps{.app_name = AppNameSource::none,
                                                       .last = PrologueStep::session};

// What the prologue found. Fields of steps not run stay empty.
struct AppTarget {
    std::optional<AppToml> app_toml;
    std::string project;
    std::string app;
    Session session;
    std::string app_id;
    std::optional<PrologueStep> reached;  // the last step run

    const AppToml* file() const { return app_toml ? &*app_toml : nullptr; }
    // "/v1/projects/{project}/apps/{id}", percent-encoded.
    std::string path() const { return app_path(project, app_id); }
};

Result<AppTarget> run_app_prologue(const Cli& cli, const PrologueSteps& steps);

// Runs the steps after `target.reached` up to `steps.last`.
Result<Unit> continue_app_prologue(const Cli& cli, AppTarget& target, const PrologueSteps& steps);

}  // namespace quarn
