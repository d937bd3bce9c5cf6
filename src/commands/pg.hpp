// pg (alias db): managed databases of a project. A database is a service
// instance of a catalog offering, reached through a private endpoint in one of
// the project's networks; its connection URI lives in the project secret
// "svc-{name}", written by the platform.
#pragma once

#include "cli/records.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// Common start (optional app.toml, project, session), then the subcommand.
Result<Unit> run_pg(const Cli& cli, const PgCommand& command, const RunCtx& ctx);

}  // namespace quarn
