
/*
 * Runs `releases`: the app prologue's read steps resolve the app and session, then print_listing
 * reads the app's deployments and formats each with release_line.
 */
#include "api/json_read.hpp"
#include "cli/records.hpp"
#include "commands/app_prologue.hpp"
#include "commands/listing.hpp"
#include "output/output.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

// For example, version 7 prints "v7  " before the outcome padded to 10; a missing version shows v0
// and a missing outcome "?".
std::string release_line(const json& release) {
    return "v" + pad_right(std::to_string(read_int_or(release, "/version", 0)), 3) + " " +
           pad_right(read_text_or(release, "/outcome", "?"), 10) + " " +
           read_text_or(release, "/image", "") + "  " + read_text_or(release, "/createdBy", "");
}

}  // namespace

Result<Unit> run_releases(const Cli& cli, const Releases&, const RunCtx& ctx) {
    auto target = run_app_prologue(cli, k_app_read_steps);
    if (!target) return Err{std::move(target).error()};
    return print_listing(target->session, target->path() + "/deployments", ctx, release_line);
}

}  // namespace quarn
