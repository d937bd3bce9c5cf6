// The two checks of the local app.toml: validate lints it without the
// platform, diff compares the image and replica count with the platform's
// copy. Both need a readable, valid file.
#pragma once

#include "cli/records.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

Result<Unit> run_validate(const Cli& cli, const RunCtx& ctx);
Result<Unit> run_diff(const Cli& cli, const RunCtx& ctx);

}  // namespace quarn
