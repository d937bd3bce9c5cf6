
#include "api/json_read.hpp"
#include "api/request.hpp"
#include "commands/app_prologue.hpp"
#include "commands/app_views.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

std::string release_line(const json& release) {
    return "v" + pad_right(std::to_string(read_int_or(release, "/version", 0)), 3) + " " +
           pad_right(read_text_or(release, "/outcome", "?"), 10) + " " +
           read_text_or(release, "/image", "") + "  " + read_text_or(release, "/createdBy", "");
}

}  // namespace

Result<Unit> run_releases(const Cli& cli, const RunCtx& ctx) {
    auto target = run_app_prologue(cli, k_app_read_steps);
    if (!target) return Err{std::move(target).error()};
    auto answer = api_get(target->session, target->path() + "/deployments");
    if (!answer) return Err{std::move(answer).error()};
    if (answer->is_array()) {
        for (const auto& release : *answer) say(ctx.json, release_line(release));
    }
    emit_result(ctx, *std::move(answer));
    return ok_unit;
}

}  // namespace quarn
