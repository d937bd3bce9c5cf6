// The `init` and `launch` commands. Both write app.toml the same way;
// `launch` then deploys what it wrote, and only when the write succeeded.
#pragma once

#include "cli/records.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

Result<Unit> run_init(const Init& command, const RunCtx& ctx);
Result<Unit> run_launch(const Cli& cli, const Launch& command, const RunCtx& ctx);

}  // namespace quarn
