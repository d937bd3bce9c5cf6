/*
 * Shows one app's state: run_status resolves the app with the read steps, fetches its record from
 * the platform, prints a labelled block and then emits the whole record unchanged as the JSON
 * result.
 */
#include "api/json_read.hpp"
#include "api/request.hpp"
#include "cli/records.hpp"
#include "commands/app_prologue.hpp"
#include "output/output.hpp"

namespace quarn {

namespace {

// Labels padded to ten characters so the values line up.
void print_status_block(const std::string& app_name, const json& app, bool json_mode) {
    // A record that is not an object or lacks `status` is read as null, so each status field takes
    // the fallback given beside it: phase "?", version v0, 0 ready.
    const json status = app.is_object() && app.contains("status") ? app["status"] : json(nullptr);
    say(json_mode, "app:      " + app_name);
    say(json_mode, "phase:    " + read_text_or(status, "/phase", "?"));
    say(json_mode, "version:  v" + std::to_string(read_int_or(status, "/currentVersion", 0)));
    // Ready count from the status over the wanted count from the spec, e.g. "2/3".
    say(json_mode, "replicas: " + std::to_string(read_int_or(status, "/replicasReady", 0)) + "/" +
                       std::to_string(read_int_or(app, "/spec/replicas", 0)));
    if (auto url = read_text(status, "/url")) say(json_mode, "url:      " + *url);
    if (auto message = read_text(status, "/message")) say(json_mode, "message:  " + *message);
}

}  // namespace

Result<Unit> run_status(const Cli& cli, const Status&, const RunCtx& ctx) {
    auto target = run_app_prologue(cli, k_app_read_steps);
    if (!target) return Err{std::move(target).error()};
    auto app = api_get(target->session, target->path());
    if (!app) return Err{std::move(app).error()};
    print_status_block(target->app, *app, ctx.json);
    emit_result(ctx, *std::move(app));
    return ok_unit;
}

}  // namespace quarn
