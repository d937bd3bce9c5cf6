/*
 * Runs the `pg` subcommands for a project's databases. It builds the project's service URL paths
 * and finds a database's URI through its credential secret. run_pg resolves the project and
 * session without needing an app, then Subcommands passes each variant to its flow.
 */
#include "cli/records.hpp"
#include "output/output.hpp"

#include <variant>

#include "api/json_read.hpp"
#include "api/request.hpp"
#include "commands/app_prologue.hpp"
#include "commands/pg_flows.hpp"
#include "commands/secrets.hpp"
#include "commands/spec_name.hpp"
#include "config/api_paths.hpp"

namespace quarn {

namespace {

// Of all the arms, only create gets wait options, and these carry the stored session so it can
// poll.
struct Subcommands {
    const Cli& cli;
    const AppTarget& target;
    const RunCtx& ctx;

    Result<Unit> operator()(const PgCreate& c) const {
        WaitOptions wait = wait_options(ctx);
        wait.session = stored_session(cli.api, target.session);
        return create_database(target, c, wait, ctx);
    }
    Result<Unit> operator()(const PgFailover& c) const {
        return set_database_failover(target, c, ctx);
    }
    Result<Unit> operator()(const PgList&) const { return list_databases(target, ctx); }
    Result<Unit> operator()(const PgUri& c) const { return show_database_uri(target, c, ctx); }
    Result<Unit> operator()(const PgAttach& c) const { return attach_database(target, c, ctx); }
    Result<Unit> operator()(const PgDestroy& c) const { return destroy_database(target, c, ctx); }
};

}  // namespace

std::string service_catalog_path(const std::string& project) {
    return project_path(project) + "/service-catalog";
}

std::string service_instances_path(const std::string& project) {
    return project_path(project) + "/service-instances";
}

std::string service_instance_path(const std::string& project, const std::string& id) {
    // The id is passed through path_segment before it is joined onto the instances path.
    return service_instances_path(project) + "/" + path_segment(id);
}

std::string instance_endpoints_path(const std::string& project, const std::string& id) {
    return service_instance_path(project, id) + "/endpoints";
}

std::string service_endpoints_path(const std::string& project) {
    return project_path(project) + "/service-endpoints";
}

std::string networks_path(const std::string& project) {
    return project_path(project) + "/networks";
}

// The secret holding a database's credentials: "main" gives "svc-main".
std::string credential_secret_name(const std::string& name) { return "svc-" + name; }

Result<std::string> database_uri(const Session& session, const std::string& project,
                                 const std::string& name) {
    auto listing = api_get(session, secrets_path(project));
    if (!listing) return Err{std::move(listing).error()};
    // A secret that is not listed and a listed secret without an id both read as "not ready yet",
    // not as a failure of the request.
    const json* secret = find_by_spec_name(*listing, credential_secret_name(name));
    auto id = secret ? read_id(*secret, "/metadata/id") : std::nullopt;
    if (!id) {
        return Err{
            make_error(ErrorKind::not_found, "credential secret for '" + name + "' not ready yet")};
    }
    // The reveal is a POST with an empty object body, made against the secret's id.
    auto answer = api_post(session, secret_reveal_path(project, *id), json::object());
    if (!answer) return Err{std::move(answer).error()};
    // A revealed secret without a `/data/uri` text yields an empty string, not an error.
    return read_text_or(*answer, "/data/uri", "");
}

// Common start (optional app.toml, project, session), then the subcommand.
Result<Unit> run_pg(const Cli& cli, const Pg& pg, const RunCtx& ctx) {
    const PgCommand& command = pg.command;
    // These steps need only the project and session, so `pg` works without an app.
    auto target = run_app_prologue(cli, k_project_session_steps);
    if (!target) return Err{std::move(target).error()};
    return std::visit(Subcommands{cli, *target, ctx}, command);
}

}  // namespace quarn
