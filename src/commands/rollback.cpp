/*
 * Runs `rollback`: it resolves the app, posts a rollback body, then reports the version the
 * platform's answer names as current before emitting the whole answer.
 */
#include "api/json_read.hpp"
#include "api/request.hpp"
#include "commands/app_prologue.hpp"
#include "commands/app_removal.hpp"

namespace quarn {

namespace {

// The platform picks the version when none is given; the client never does.
json rollback_body(const std::optional<std::int64_t>& to) {
    json spec = json::object();
    // toVersion is always present, sent as null rather than left out when no version was asked
    // for.
    spec["toVersion"] = to ? json(*to) : json(nullptr);
    return {{"spec", std::move(spec)}};
}

}  // namespace

Result<Unit> run_rollback(const Cli& cli, const Rollback& command, const RunCtx& ctx) {
    auto target = run_app_prologue(cli, k_app_read_steps);
    if (!target) return Err{std::move(target).error()};
    auto answer =
        api_post(target->session, target->path() + "/rollback", rollback_body(command.to));
    if (!answer) return Err{std::move(answer).error()};
    // An answer without currentVersion prints "v0".
    const std::int64_t version = read_int_or(*answer, "/status/currentVersion", 0);
    say(ctx.json, "✓ Rolled back " + target->app + " to v" + std::to_string(version) + ".");
    emit_result(ctx, *std::move(answer));
    return ok_unit;
}

}  // namespace quarn
