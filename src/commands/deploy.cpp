// The deploy road. Each step is a named call so the flow reads top to bottom;
// the first failing step ends the command with its own error.
#include "commands/deploy.hpp"

#include "api/json_read.hpp"
#include "api/request.hpp"
#include "commands/app_prologue.hpp"
#include "commands/app_spec.hpp"
#include "commands/deploy_static.hpp"
#include "config/api_paths.hpp"

namespace quarn {

namespace {

// The wait used when the timeout text does not parse.
constexpr std::int64_t k_default_timeout_secs = 300;

// What the POST answer yields: the deployment's id and its version, 0 when the answer has no
// currentVersion.
struct Deployed {
    std::string id;
    std::int64_t version = 0;
};

// A missing /metadata/id is a failure but a missing version is not; the id is what wait_converged
// polls afterwards.
Result<Deployed> post_spec(const Session& session, const std::string& project, const json& body) {
    auto answer = post_app_spec(session, project, body);
    if (!answer) return Err{std::move(answer).error()};
    auto id = read_id(*answer, "/metadata/id");
    if (!id) return Err{make_error(ErrorKind::failure, "deploy response missing id")};
    return Deployed{*std::move(id), read_int_or(*answer, "/status/currentVersion", 0)};
}

// An invalid text waits the default five minutes; anything below a second
// waits one, so the app is always read at least once.
std::int64_t timeout_secs(const std::string& timeout) {
    const std::int64_t secs = parse_duration_secs(timeout).value_or(k_default_timeout_secs);
    // A negative duration such as "-5s" parses and is raised to 1 here.
    return secs < 1 ? 1 : secs;
}

// One line per poll, e.g. "Pending (0 ready)", with " — " and the message appended only when the
// message is not empty.
std::string status_line(const json& app) {
    std::string phase = read_text_or(app, "/status/phase", "Unknown");
    std::string message = read_text_or(app, "/status/message", "");
    std::string line =
        phase + " (" + std::to_string(read_int_or(app, "/status/replicasReady", 0)) + " ready)";
    if (!message.empty()) line += " — " + message;
    return line;
}

// The same three fields as status_line, with the same defaults, for the JSON event.
json status_event_data(const json& app) {
    return {{"phase", read_text_or(app, "/status/phase", "Unknown")},
            {"replicasReady", read_int_or(app, "/status/replicasReady", 0)},
            {"message", read_text_or(app, "/status/message", "")}};
}

// Only these two phases end the wait; any other, Unknown included, polls again.
bool has_settled(const std::string& phase) { return phase == "Running" || phase == "Failed"; }

// Running emits the result and succeeds, Failed becomes deploy_failed with the platform's message
// or "deploy failed", and any other phase is reported as a timeout naming the last phase seen.
Result<Unit> report_outcome(const json& app, const std::string& name, const Deployed& deployed,
                            const RunCtx& ctx) {
    std::string phase = read_text_or(app, "/status/phase", "Unknown");
    auto url = read_text(app, "/status/url");
    if (phase == "Running") {
        say(ctx.json, "✓ " + name + " is Running." + (url ? " URL: " + *url : std::string()));
        emit_result(ctx, {{"app", name},
                          {"id", deployed.id},
                          {"phase", "Running"},
                          {"version", deployed.version},
                          {"url", url ? json(*url) : json(nullptr)}});
        return ok_unit;
    }
    if (phase == "Failed") {
        return Err{make_error(ErrorKind::deploy_failed,
                              read_text(app, "/status/message").value_or("deploy failed"))};
    }
    return Err{make_error(ErrorKind::timeout, "app did not converge (last phase: " + phase + ")")};
}

}  // namespace

Result<json> post_app_spec(const Session& session, const std::string& project, const json& body) {
    return api_post(session, project_apps_path(project), body);
}

// Each round GETs the app; a status line is emitted only when it differs from the previous one, so
// identical polls print nothing. last keeps the most recent answer for the caller to judge, and a
// GET error ends the wait with that error.
Result<json> wait_converged(const ConvergeTarget& target, const WaitOptions& wait,
                            const RunCtx& ctx) {
    std::optional<std::string> previous;
    json last;
    auto waited = run_wait(wait, [&](const Session& session) -> Result<Round> {
        auto app = api_get(session, app_path(target.project, target.app_id));
        if (!app) return Err{std::move(app).error()};
        std::string line = status_line(*app);
        if (line != previous) {
            emit_event(ctx, "  " + line, status_event_data(*app));
            previous = std::move(line);
        }
        last = *std::move(app);
        return has_settled(read_text_or(last, "/status/phase", "Unknown")) ? Round::done
                                                                           : Round::again;
    });
    if (!waited) return Err{std::move(waited).error()};
    return last;
}

// A static site is pushed first and its reference replaces any --image before the spec is built
// and posted. With --detach the command ends after the POST; otherwise it waits for Running or
// Failed and reports the outcome.
Result<Unit> run_deploy(const Cli& cli, const Deploy& command, const RunCtx& ctx) {
    auto target = run_app_prologue(cli, k_deploy_steps);
    if (!target) return Err{std::move(target).error()};
    const AppToml& app_toml = *target->app_toml;
    const Session& session = target->session;
    const std::string& project = target->project;

    std::optional<std::string> image =
        command.image;  // replaced by the pushed artifact for static apps
    if (app_toml.kind == "static") {
        auto reference = push_static_site(app_toml, session, project, ctx);
        if (!reference) return Err{std::move(reference).error()};
        image = *std::move(reference);
    }

    auto body = build_app_spec(app_toml, image);
    if (!body) return Err{std::move(body).error()};
    auto deployed = post_spec(session, project, *body);
    if (!deployed) return Err{std::move(deployed).error()};

    const std::string& name = app_toml.app;
    emit_event(ctx, "→ deploying " + name + " v" + std::to_string(deployed->version) + " …",
               {{"phase", "deploying"}, {"app", name}, {"version", deployed->version}});
    if (command.detach) {
        emit_result(ctx, {{"app", name},
                          {"id", deployed->id},
                          {"version", deployed->version},
                          {"detached", true}});
        return ok_unit;
    }

    WaitOptions wait = wait_options(ctx);
    wait.session = stored_session(cli.api, session);
    // The deadline counts from this point on the wait's clock, so building the spec and the POST
    // are not part of the timeout.
    wait.deadline = deadline_after(wait.time.now(), timeout_secs(command.timeout));
    auto app = wait_converged(ConvergeTarget{project, deployed->id}, wait, ctx);
    if (!app) return Err{std::move(app).error()};
    return report_outcome(*app, name, *deployed, ctx);
}

}  // namespace quarn
