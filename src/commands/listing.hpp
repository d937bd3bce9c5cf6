// The listing commands (releases, runs, domains list) share one shape: a GET
// of a collection, one line per element for people, and the answer as
// received as the result.
#pragma once

#include <string>

#include "api/session.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

using ListingLine = std::string (*)(const json& element);

// An answer that is not an array prints nothing but is still the result.
Result<Unit> print_listing(const Session& session, const std::string& path, const RunCtx& ctx,
                           ListingLine line);

}  // namespace quarn
