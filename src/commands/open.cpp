#include "api/json_read.hpp"
#include "api/open_url.hpp"
#include "api/request.hpp"
#include "cli/records.hpp"
#include "commands/app_prologue.hpp"
#include "output/output.hpp"

namespace quarn {

namespace {

// The platform chooses the URL; the user's opener must only ever see a web
// page in it.
Result<Unit> check_web_url(const std::string& url) {
    if (is_web_url(url)) return ok_unit;
    const auto scheme = url_scheme(url);
    return Err{make_error(
        ErrorKind::failure,
        scheme ? "refusing to open the app's URL: its scheme '" + std::string(*scheme) +
                     "' is not http or https"
               : std::string("refusing to open the app's URL: it has no http or https scheme"))};
}

}  // namespace

Result<Unit> run_open(const Cli& cli, const Open&, const RunCtx& ctx) {
    auto target = run_app_prologue(cli, k_app_read_steps);
    if (!target) return Err{std::move(target).error()};
    auto app = api_get(target->session, target->path());
    if (!app) return Err{std::move(app).error()};
    auto url = read_text(*app, "/status/url");
    if (!url) return Err{make_error(ErrorKind::not_found, "the app has no URL yet")};
    // Machine output must stay machine-only: never start a browser under
    // --json, and report the URL as the platform gave it.
    if (!ctx.json) {
        if (auto checked = check_web_url(*url); !checked) return checked;
        say(ctx.json, *url);
        open_in_browser(*url);
    }
    emit_result(ctx, {{"url", *url}});
    return ok_unit;
}

}  // namespace quarn
