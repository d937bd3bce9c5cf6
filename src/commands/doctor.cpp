// The checks run in their own order: the session first, then the API, then
// the app of app.toml looked up with that session. Every failure on the way
// to the app becomes a failed check or silently leaves the later checks out,
// so the command itself always succeeds and the result's `ok` tells.
#include "commands/doctor.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <optional>
#include <vector>

#include "api/json_read.hpp"
#include "api/request.hpp"
#include "config/app_toml.hpp"
#include "config/resolve.hpp"

namespace quarn {

namespace {

constexpr std::string_view k_https = "https://";

struct Check {
    std::string name;
    bool ok = false;
    std::string detail;
};

struct AppState {
    std::string app;
    json resource;
};

// The app of app.toml (never --app) and its resource, or none when any step
// on the way fails.
std::optional<AppState> find_folder_app(const Cli& cli, const Session& session) {
    auto file = load_app_toml();
    if (!file) return std::nullopt;
    auto project = resolve_project(cli, &*file);
    if (!project) return std::nullopt;
    auto id = find_app_id(session, *project, file->app);
    if (!id) return std::nullopt;
    auto resource = api_get(session, app_path(*project, *id));
    if (!resource) return std::nullopt;
    return AppState{file->app, *std::move(resource)};
}

std::optional<Check> dns_check(const json& resource) {
    auto url = read_text(resource, "/status/url");
    if (!url || !url->starts_with(k_https)) return std::nullopt;
    const std::string host = url->substr(k_https.size());
    if (host_resolves(host)) return Check{"dns", true, host + " resolves"};
    return Check{"dns", false, host + " does NOT resolve (cert cannot issue)"};
}

std::vector<Check> run_checks(const Cli& cli) {
    auto session = require_session(cli.api);
    if (!session) return {{"auth", false, session.error().message}};
    std::vector<Check> checks{{"auth", true, "credentials resolved"}};
    if (auto spec = api_get(*session, "/v1/openapi.json"); spec) {
        checks.push_back({"api", true, session->api_base});
    } else {
        checks.push_back({"api", false, spec.error().message});
    }
    auto app = find_folder_app(cli, *session);
    if (!app) return checks;
    checks.push_back(
        {"app", true, app->app + " is " + read_text_or(app->resource, "/status/phase", "?")});
    if (auto dns = dns_check(app->resource)) checks.push_back(*std::move(dns));
    return checks;
}

json report(const std::vector<Check>& checks, bool json_mode) {
    json list = json::array();
    bool all_ok = true;
    for (const auto& check : checks) {
        say(json_mode, std::string(check.ok ? "✓" : "✗") + " " + check.name + ": " + check.detail);
        list.push_back({{"check", check.name}, {"detail", check.detail}, {"ok", check.ok}});
        all_ok = all_ok && check.ok;
    }
    return {{"checks", std::move(list)}, {"ok", all_ok}};
}

}  // namespace

bool host_resolves(const std::string& host) {
    if (host.find('\0') != std::string::npos) return false;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host.c_str(), "443", &hints, &found);
    const bool resolves = status == 0 && found != nullptr;
    if (found) freeaddrinfo(found);
    return resolves;
}

Result<Unit> run_doctor(const Cli& cli, const Doctor&, const RunCtx& ctx) {
    emit_result(ctx, report(run_checks(cli), ctx.json));
    return ok_unit;
}

}  // namespace quarn
