// The `logs` command. Five endings, chosen in this order: the row schema,
// an analytical verb (stats, sql), context around the hits of a text search,
// a bounded read (one page and a result envelope) and a followed read (the
// page, then polls every two seconds until a read fails).
#pragma once

#include "cli/records.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

Result<Unit> run_logs(const Cli& cli, const LogsArgs& args, const RunCtx& ctx);

}  // namespace quarn
