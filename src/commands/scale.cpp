/*
 * Runs `scale`: it refuses when neither --replicas nor --size is given, before any request.
 * Otherwise it patches the app with only the fields asked for and echoes the platform's answer.
 */
#include "api/request.hpp"
#include "cli/records.hpp"
#include "commands/app_prologue.hpp"
#include "commands/app_spec.hpp"
#include "output/output.hpp"

namespace quarn {

namespace {

// Only what was asked for; an unknown size goes alone for the platform to
// judge.
json scale_body(const Scale& command) {
    json spec = json::object();
    if (command.replicas) spec["replicas"] = *command.replicas;
    if (command.size) {
        spec["size"] = *command.size;
        const SizeFigures figures = size_preset(command.size);
        // cpuMillis and memoryMb travel together and only when the preset's CPU figure is
        // positive. A preset with memory but zero CPU sends the size name alone.
        if (figures.cpu_millis > 0) {
            spec["cpuMillis"] = figures.cpu_millis;
            spec["memoryMb"] = figures.memory_mb;
        }
    }
    return {{"spec", std::move(spec)}};
}

}  // namespace

Result<Unit> run_scale(const Cli& cli, const Scale& command, const RunCtx& ctx) {
    // Checked before the prologue, so an empty scale needs no session or project.
    if (!command.replicas && !command.size) {
        return Err{
            make_error(ErrorKind::usage, "nothing to scale — pass --replicas and/or --size")};
    }
    auto target = run_app_prologue(cli, k_app_read_steps);
    if (!target) return Err{std::move(target).error()};
    auto answer = api_patch(target->session, target->path(), scale_body(command));
    if (!answer) return Err{std::move(answer).error()};
    say(ctx.json, "✓ Scaled " + target->app + ".");
    emit_result(ctx, *std::move(answer));
    return ok_unit;
}

}  // namespace quarn
