// The checks are the settings a deploy would stop on; they run before the
// project is resolved, but nothing is printed until it has been, so an
// unresolvable project is the only error a user sees first.
#include <string>
#include <vector>

#include "cli/records.hpp"
#include "commands/app_prologue.hpp"
#include "output/output.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

// Stops once app.toml is read and asks for no app name, so the file is checked before any project
// lookup.
constexpr PrologueSteps k_file_steps{.app_toml = AppTomlRule::required,
                                     .app_name = AppNameSource::none,
                                     .last = PrologueStep::app_toml};
// Resumes the same target through to the project, with app.toml still required.
constexpr PrologueSteps k_project_steps{.app_toml = AppTomlRule::required,
                                        .app_name = AppNameSource::none,
                                        .last = PrologueStep::project};

// An unset option and one set to blank text count alike.
bool is_blank_or_absent(const std::optional<std::string>& value) {
    return !value || is_blank(*value);
}

std::vector<std::string> find_problems(const AppToml& file) {
    std::vector<std::string> findings;
    if (is_blank(file.app)) findings.emplace_back("`app` is required");
    if (is_blank_or_absent(file.deploy.image)) {
        findings.emplace_back("[deploy].image is required (or pass --image at deploy)");
    }
    // Kind is compared exactly, so only "cron" and "web" get a check of their own; any other kind
    // gets only the first two.
    if (file.kind == "cron" && is_blank_or_absent(file.cron.schedule)) {
        findings.emplace_back("[cron].schedule is required for a cron app");
    }
    // Only an absent port is a finding; a given value of any number passes here.
    if (file.kind == "web" && !file.http.port) {
        findings.emplace_back("[http].port is required for a web app");
    }
    return findings;
}

std::string join_findings(const std::vector<std::string>& findings) {
    std::string joined;
    for (const auto& finding : findings) {
        if (!joined.empty()) joined += "; ";
        joined += finding;
    }
    return joined;
}

}  // namespace

Result<Unit> run_validate(const Cli& cli, const Validate&, const RunCtx& ctx) {
    auto target = run_app_prologue(cli, k_file_steps);
    if (!target) return Err{std::move(target).error()};
    const std::vector<std::string> findings = find_problems(*target->file());
    if (auto project = continue_app_prologue(cli, *target, k_project_steps); !project) {
        return project;
    }
    if (!findings.empty()) {
        for (const auto& finding : findings) say(ctx.json, "✗ " + finding);
        // Each finding is printed on its own line, and all are joined with "; " into the one usage
        // error, e.g. "`app` is required; [http].port is required for a web app".
        return Err{make_error(ErrorKind::usage, join_findings(findings))};
    }
    say(ctx.json, "✓ app.toml is valid.");
    emit_result(ctx, {{"valid", true}});
    return ok_unit;
}

}  // namespace quarn
