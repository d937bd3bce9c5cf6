// The one way from the program's main into the commands: the flow that the
// chosen record names (`k_flow`, see cli/declaration.hpp).
#pragma once

#include "cli/records.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

Result<Finished> dispatch(Cli cli, const RunCtx& ctx);

}  // namespace quarn
