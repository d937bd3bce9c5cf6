/*
 * Runs the login command. A service-account key ends it at once with a report and nothing stored.
 * Otherwise device pairing is used when asked for or when SSH variables are set, and the browser
 * road is used if not. finish_login gets a label from /v1/me, saves the credentials and then
 * reports the login.
 */
#include "api/login.hpp"

#include <cstdlib>

#include "api/json_read.hpp"
#include "api/request.hpp"
#include "api/session.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

// Over SSH a browser on this machine cannot reach the user; pairing works
// from any device.
bool wants_device_pairing(const Login& options) {
    return options.no_browser || std::getenv("SSH_CONNECTION") != nullptr ||
           std::getenv("SSH_TTY") != nullptr;
}

}  // namespace

Result<Unit> run_login(const std::optional<std::string>& api, const Login& options,
                       const RunCtx& ctx) {
    const std::string api_base = resolve_api_base(api);
    if (service_account_key()) {
        say(ctx.json, "✓ Using the QUARN_API_TOKEN service-account key — no browser login needed.");
        emit_result(ctx, json{{"api", api_base}, {"mode", "service-account-key"}});
        return ok_unit;
    }
    HttpClient client(standard_client_options());
    if (wants_device_pairing(options)) return pairing_login(api_base, options.email, client, ctx);
    return browser_login(api_base, options.email, ctx);
}

std::string account_label(const json& me, const std::string& fallback) {
    if (!me.is_object()) return fallback;
    // The names are tried in this order. A missing member, or one that is blank after trimming,
    // falls through to the next, so {"username":" ","email":"x"} yields "x".
    for (const char* name : {"displayName", "display_name", "username", "email"}) {
        const auto member = string_member(me, name);
        if (!member) continue;
        const auto trimmed = trim_unicode(*member);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return fallback;
}

Result<Unit> finish_login(const std::string& api_base, const std::string& token,
                          const std::string& refresh, const std::string& account,
                          const RunCtx& ctx) {
    auto me = api_get(Session{api_base, token}, "/v1/me");
    // A failed /v1/me lookup does not stop the login; the label is then the account name given.
    const std::string label = me ? account_label(me.value(), account) : account;
    auto saved = save_credentials(Credentials{api_base, account, token, refresh});
    // The login is reported only after the credentials are saved, so a failed save reports nothing
    // as logged in.
    if (!saved)
        return Err{make_error(ErrorKind::failure, "could not save credentials: " + saved.error())};
    say(ctx.json, "✓ Logged in as " + label + ".");
    emit_result(ctx, json{{"account", account}, {"api", api_base}, {"label", label}});
    return ok_unit;
}

Result<Unit> run_login(const Cli& cli, const Login& command, const RunCtx& ctx) {
    return run_login(cli.api, command, ctx);
}

}  // namespace quarn
