// The read-only app commands: status, open and releases. Each runs the app
// prologue, makes one GET on the app path, prints for people and ends with the
// answer as its result.
#pragma once

#include "cli/records.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

Result<Unit> run_status(const Cli& cli, const RunCtx& ctx);
Result<Unit> run_open(const Cli& cli, const RunCtx& ctx);
Result<Unit> run_releases(const Cli& cli, const RunCtx& ctx);

}  // namespace quarn
