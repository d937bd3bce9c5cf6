#include "api/json_read.hpp"
#include "commands/app_prologue.hpp"
#include "commands/listing.hpp"
#include "commands/run.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

// The name column is 28 characters wide (code points, not bytes); a longer
// name is never cut, it pushes the status to the right.
constexpr std::size_t k_name_width = 28;

std::string run_line(const json& run) {
    return pad_right(read_text_or(run, "/name", ""), k_name_width) + " " +
           read_text_or(run, "/status", "?");
}

}  // namespace

Result<Unit> run_runs(const Cli& cli, const Runs&, const RunCtx& ctx) {
    auto target = run_app_prologue(cli, k_app_read_steps);
    if (!target) return Err{std::move(target).error()};
    return print_listing(target->session, target->path() + "/runs", ctx, run_line);
}

}  // namespace quarn
