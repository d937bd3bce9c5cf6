// The one way from the program's main into the commands: a switch over the
// thirty command records, each arm handing its record to the command's flow.
#pragma once

#include "cli/records.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// A finished command. Every flow ends with 0 once it has printed its output;
// only the credential helper chooses its own exit code, which bypasses the
// envelope and the error report.
struct Finished {
    int code = 0;
};

Result<Finished> dispatch(Cli cli, const RunCtx& ctx);

}  // namespace quarn
