#include "api/json_read.hpp"
#include "api/open_url.hpp"
#include "api/request.hpp"
#include "commands/app_prologue.hpp"
#include "commands/app_views.hpp"

namespace quarn {

Result<Unit> run_open(const Cli& cli, const RunCtx& ctx) {
    auto target = run_app_prologue(cli, k_app_read_steps);
    if (!target) return Err{std::move(target).error()};
    auto app = api_get(target->session, target->path());
    if (!app) return Err{std::move(app).error()};
    auto url = read_text(*app, "/status/url");
    if (!url) return Err{make_error(ErrorKind::not_found, "the app has no URL yet")};
    say(ctx.json, *url);
    // Machine output must stay machine-only: never start a browser under --json.
    if (!ctx.json) open_in_browser(*url);
    emit_result(ctx, {{"url", *url}});
    return ok_unit;
}

}  // namespace quarn
