/*
 * Submits a one-off job for an app. The command words lose their leading "--" separators, the app
 * prologue resolves the target, and the spec is posted to the app's runs path. The job name from
 * the answer is printed, and the full answer is emitted.
 */
#include "commands/run.hpp"

#include <algorithm>

#include "api/json_read.hpp"
#include "api/request.hpp"
#include "commands/app_prologue.hpp"

namespace quarn {

namespace {

json run_body(const std::vector<std::string>& argv, const OptText& image) {
    json spec = {{"command", argv}};
    // The image key is sent only when --image was given.
    if (image) spec["image"] = *image;
    return {{"spec", std::move(spec)}};
}

}  // namespace

// For example, "--", "--", "ls", "--", "-l" gives "ls", "--", "-l". Words that are all "--" give
// an empty vector, which run_job still posts.
std::vector<std::string> job_argv(const std::vector<std::string>& words) {
    const auto first = std::find_if(words.begin(), words.end(),
                                    [](const std::string& word) { return word != "--"; });
    return {first, words.end()};
}

Result<Unit> run_job(const Cli& cli, const Run& command, const RunCtx& ctx) {
    const auto argv = job_argv(command.command);
    auto target = run_app_prologue(cli, k_app_read_steps);
    if (!target) return Err{std::move(target).error()};
    auto answer =
        api_post(target->session, target->path() + "/runs", run_body(argv, command.image));
    if (!answer) return Err{std::move(answer).error()};
    say(ctx.json,
        "✓ Started run " + read_text_or(*answer, "/name", "") + " for " + target->app + ".");
    emit_result(ctx, *std::move(answer));
    return ok_unit;
}

}  // namespace quarn
