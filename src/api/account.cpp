#include "api/account.hpp"

#include <cstdint>
#include <limits>

#include "api/http_client.hpp"
#include "api/login.hpp"
#include "api/request.hpp"
#include "api/session.hpp"
#include "cli/records.hpp"

namespace quarn {

namespace {

// The outcome is ignored on purpose: logging out must work offline, and the
// local file is what makes this machine forget the login.
void revoke_refresh_token(const Credentials& credentials) {
    (void)post_refresh_token(credentials, "/v1/auth/cli/logout");
}

// The expiry minus now, held at the type's ends instead of wrapping round,
// so that a token from the far past reads as expired.
std::int64_t seconds_until(std::int64_t expiry, std::int64_t now) {
    std::int64_t remaining = 0;
    if (!__builtin_sub_overflow(expiry, now, &remaining)) return remaining;
    return expiry < now ? std::numeric_limits<std::int64_t>::min()
                        : std::numeric_limits<std::int64_t>::max();
}

}  // namespace

Result<Unit> run_logout(const RunCtx& ctx) {
    auto stored = load_credentials();
    if (stored && !stored->refresh_token.empty()) revoke_refresh_token(*stored);
    if (auto removed = remove_credentials(); !removed)
        return Err{
            make_error(ErrorKind::failure, "could not clear credentials: " + removed.error())};
    say(ctx.json, "✓ Logged out.");
    emit_result(ctx, json{{"logged_out", true}});
    return ok_unit;
}

Result<Unit> run_whoami(const std::optional<std::string>& api, const RunCtx& ctx) {
    auto record = load_session(api);
    if (!record)
        return Err{make_error(ErrorKind::auth,
                              "not logged in — run `quarn login` or set QUARN_API_TOKEN")};
    if (record->is_service_account()) {
        say(ctx.json, "Account:  service-account key (QUARN_API_TOKEN)");
        say(ctx.json, "API:      " + record->api_base);
        emit_result(ctx, json{{"api", record->api_base}, {"mode", "service-account-key"}});
        return ok_unit;
    }

    // The token described below is the one the next command would send: the
    // refreshed one when the refresh succeeded, else the one on file.
    std::string token = record->session_token;
    std::optional<std::string> label;
    if (auto session = require_session(api)) {
        token = session->token;
        if (auto me = api_get(session.value(), "/v1/me"))
            label = account_label(me.value(), record->account);
    }
    if (label) {
        say(ctx.json, "Account:  " + *label + "  (" + record->account + ")");
    } else {
        say(ctx.json, "Account:  " + record->account);
    }
    say(ctx.json, "API:      " + record->api_base);

    json expires_in(nullptr);
    std::string status = "unknown";
    if (auto exp = jwt_exp(token)) {
        const std::int64_t remaining = seconds_until(*exp, now_unix_secs());
        expires_in = remaining;
        if (remaining <= 0) {
            status = "expired";
            say(ctx.json, "Session:  expired (will refresh on next use)");
        } else {
            status = "valid";
            say(ctx.json,
                "Session:  valid for " + std::to_string(remaining / 60) + "m (auto-refreshes)");
        }
    } else {
        say(ctx.json, "Session:  unknown");
    }
    emit_result(ctx, json{{"account", record->account},
                          {"api", record->api_base},
                          {"expires_in_secs", expires_in},
                          {"label", label ? json(*label) : json(nullptr)},
                          {"mode", "session"},
                          {"session", status}});
    return ok_unit;
}

Result<Unit> run_logout(const Cli&, const Logout&, const RunCtx& ctx) { return run_logout(ctx); }

Result<Unit> run_whoami(const Cli& cli, const Whoami&, const RunCtx& ctx) {
    return run_whoami(cli.api, ctx);
}

}  // namespace quarn
