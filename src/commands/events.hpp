// The platform's event list of one app, once or followed: each poll prints
// only the events whose key (`at` and `kind`) has not been printed before.
#pragma once

#include "cli/records.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// With `follow` it returns only by failing.
Result<Unit> run_events(const Events& command, const Cli& cli, const RunCtx& ctx);

}  // namespace quarn
