// The pieces the pg subcommands share: the paths of the service resources and
// the reading of a database's connection URI. Each subcommand is one function
// over the target that run_pg's common start resolved.
#pragma once

#include <string>

#include "api/session.hpp"
#include "api/wait.hpp"
#include "cli/records.hpp"
#include "commands/app_prologue.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// "/v1/projects/{project}/service-catalog"
std::string service_catalog_path(const std::string& project);
// "/v1/projects/{project}/service-instances"
std::string service_instances_path(const std::string& project);
// "/v1/projects/{project}/service-instances/{id}"
std::string service_instance_path(const std::string& project, const std::string& id);
// "/v1/projects/{project}/service-instances/{id}/endpoints"
std::string instance_endpoints_path(const std::string& project, const std::string& id);
// "/v1/projects/{project}/service-endpoints"
std::string service_endpoints_path(const std::string& project);
// "/v1/projects/{project}/networks"
std::string networks_path(const std::string& project);

// "svc-{name}": the project secret holding the database's connection URI.
std::string credential_secret_name(const std::string& name);

// The `uri` of the database's credential secret (empty when it holds none);
// kind not_found while the platform has not written the secret yet.
Result<std::string> database_uri(const Session& session, const std::string& project,
                                 const std::string& name);

// `wait` carries the session source and the pace of the wait for readiness.
Result<Unit> create_database(const AppTarget& target, const PgCreate& command,
                             const WaitOptions& wait, const RunCtx& ctx);
// Polls the instance and its endpoints until it is Ready with an address (its
// VIP is returned), Failed, or 180 seconds on the wait's clock have passed.
Result<std::string> wait_database_ready(const std::string& project, const std::string& name,
                                        const std::string& instance_id, WaitOptions wait);
Result<Unit> list_databases(const AppTarget& target, const RunCtx& ctx);
Result<Unit> show_database_uri(const AppTarget& target, const PgUri& command, const RunCtx& ctx);
Result<Unit> attach_database(const AppTarget& target, const PgAttach& command, const RunCtx& ctx);
Result<Unit> set_database_failover(const AppTarget& target, const PgFailover& command,
                                   const RunCtx& ctx);
Result<Unit> destroy_database(const AppTarget& target, const PgDestroy& command, const RunCtx& ctx);

}  // namespace quarn
