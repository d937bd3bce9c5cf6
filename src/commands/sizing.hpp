// The size catalogue and the imperative scale: `sizes` prints the fixed
// presets; `scale` patches replicas and/or size on the platform directly,
// leaving app.toml as it is (the next deploy sends the file's values again).
#pragma once

#include "cli/records.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

Result<Unit> run_sizes(const RunCtx& ctx);
Result<Unit> run_scale(const Scale& command, const Cli& cli, const RunCtx& ctx);

}  // namespace quarn
