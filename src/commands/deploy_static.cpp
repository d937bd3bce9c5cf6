// A static site deploys as an OCI artifact: the site folder is packed into
// one reproducible layer, pushed to the project's registry under "v{next}"
// and "latest", and the pushed reference becomes the app's image.
#include "commands/deploy_static.hpp"

#include "api/json_read.hpp"
#include "api/request.hpp"
#include "config/api_paths.hpp"
#include "site/pack.hpp"
#include "site/push.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

Result<std::string> registry_host(const Session& session, const std::string& project) {
    auto registry = api_get(session, project_path(project) + "/registry");
    if (!registry) return Err{std::move(registry).error()};
    auto domain = read_text(*registry, "/spec/domain");
    if (!domain || is_blank(*domain)) {
        return Err{make_error(ErrorKind::failure,
                              "this platform has no OCI registry configured, so there is nowhere "
                              "to store the site artifact (an operator must set it under Admin → "
                              "Registry)")};
    }
    return *std::move(domain);
}

// The tag of the version after the app's current one: "v1" when the list
// can't be read or the app is new, since a first deploy must not fail over a
// version number. The successor is computed without overflow, so even the
// largest current version the API can send gets its exact successor.
std::string next_version_tag(const Session& session, const std::string& project,
                             const std::string& app) {
    auto apps = api_get(session, project_apps_path(project));
    if (!apps || !apps->is_array()) return "v1";
    for (const auto& candidate : *apps) {
        if (read_text(candidate, "/spec/name") == app) {
            auto current = read_int(candidate, "/status/currentVersion");
            if (!current) return "v1";
            if (*current < 0) return "v" + std::to_string(*current + 1);
            return "v" + std::to_string(static_cast<std::uint64_t>(*current) + 1);
        }
    }
    return "v1";
}

}  // namespace

Result<std::string> push_static_site(const AppToml& app_toml, const Session& session,
                                     const std::string& project, const RunCtx& ctx) {
    auto host = registry_host(session, project);
    if (!host) return Err{std::move(host).error()};

    const std::string dir = app_toml.static_site.dir.value_or("dist");
    auto site = pack_site(dir);
    if (!site) return Err{make_error(ErrorKind::usage, std::move(site).error())};
    emit_event(ctx,
               "→ packed " + dir + " — " + std::to_string(site->files) + " files, " +
                   std::to_string(site->size / 1024) + " KiB compressed",
               {{"phase", "packed"},
                {"files", site->files},
                {"bytes", site->size},
                {"digest", site->digest}});

    std::string tag = next_version_tag(session, project, app_toml.app);
    auto registry = registry_login({.api_base = session.api_base,
                                    .api_token = session.token,
                                    .registry_host = *host,
                                    .project = project,
                                    .app = app_toml.app});
    if (!registry) return Err{make_error(ErrorKind::auth, std::move(registry).error())};
    auto pushed = push_site_artifact(*registry, *site, {std::move(tag), "latest"});
    if (!pushed) return Err{make_error(ErrorKind::failure, std::move(pushed).error())};

    emit_event(ctx,
               "→ pushed " + *host + "/" + project + "/" + app_toml.app + " @ " +
                   pushed->digest.substr(0, 19),
               {{"phase", "pushed"}, {"digest", pushed->digest}, {"reference", pushed->reference}});
    return pushed->reference;
}

}  // namespace quarn
