/*
 * Runs the prologue steps in enum order, each filling one field of a shared AppTarget that later
 * steps read: the file for project and app, then all three for the app id lookup.
 * continue_app_prologue resumes after target.reached, so a flow can stop at an earlier last and
 * finish the same target later. A failing step returns its error without advancing reached.
 */
#include "commands/app_prologue.hpp"

namespace quarn {

namespace {

// Under optional, a failed load leaves app_toml empty and its error is dropped.
Result<Unit> read_app_toml(AppTarget& target, AppTomlRule rule) {
    if (rule == AppTomlRule::none) return ok_unit;
    auto file = load_app_toml();
    if (file) {
        target.app_toml = std::move(file).value();
    } else if (rule == AppTomlRule::required) {
        return Err{std::move(file).error()};
    }
    return ok_unit;
}

// With file_only and no loaded file, this falls through to resolve_app_name with no flag, so --app
// is ignored either way.
Result<Unit> resolve_app_step(const Cli& cli, AppTarget& target, AppNameSource source) {
    if (source == AppNameSource::none) return ok_unit;
    if (source == AppNameSource::file_only && target.app_toml) {
        target.app = target.app_toml->app;
        return ok_unit;
    }
    const std::optional<std::string> flag =
        source == AppNameSource::flag_or_file ? cli.app : std::nullopt;
    auto app = resolve_app_name(flag, target.file());
    if (!app) return Err{std::move(app).error()};
    target.app = std::move(app).value();
    return ok_unit;
}

Result<Unit> run_step(const Cli& cli, AppTarget& target, const PrologueSteps& steps,
                      PrologueStep step) {
    switch (step) {
        case PrologueStep::app_toml:
            return read_app_toml(target, steps.app_toml);
        case PrologueStep::project: {
            auto project = resolve_project(cli, target.file());
            if (!project) return Err{std::move(project).error()};
            target.project = std::move(project).value();
            return ok_unit;
        }
        case PrologueStep::app:
            return resolve_app_step(cli, target, steps.app_name);
        case PrologueStep::session: {
            auto session = require_session(cli.api);
            if (!session) return Err{std::move(session).error()};
            target.session = std::move(session).value();
            return ok_unit;
        }
        case PrologueStep::app_id: {
            auto id = find_app_id(target.session, target.project, target.app);
            if (!id) return Err{std::move(id).error()};
            target.app_id = std::move(id).value();
            return ok_unit;
        }
    }
    return ok_unit;
}

}  // namespace

Result<Unit> continue_app_prologue(const Cli& cli, AppTarget& target, const PrologueSteps& steps) {
    // The loop relies on PrologueStep's declaration order: with reached == project (1) and last ==
    // app_id (4) it runs app, session and app_id; with nothing reached it starts at app_toml (0).
    const int first = target.reached ? static_cast<int>(*target.reached) + 1 : 0;
    for (int index = first; index <= static_cast<int>(steps.last); ++index) {
        const auto step = static_cast<PrologueStep>(index);
        if (auto status = run_step(cli, target, steps, step); !status) return status;
        // Set only after success, so a resumed run starts again at the step that failed.
        target.reached = step;
    }
    return ok_unit;
}

Result<AppTarget> run_app_prologue(const Cli& cli, const PrologueSteps& steps) {
    AppTarget target;
    if (auto status = continue_app_prologue(cli, target, steps); !status) {
        return Err{std::move(status).error()};
    }
    return target;
}

}  // namespace quarn
