// The one way from the program's main into the commands: each record's
// `run_command` (declared beside the record, see cli/declaration.hpp).
#pragma once

#include "cli/records.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

Result<Finished> dispatch(Cli cli, const RunCtx& ctx);

}  // namespace quarn
