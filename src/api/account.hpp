// logout forgets the stored login (revoking it on the platform on a best-
// effort basis); whoami tells which identity the next command would use.
#pragma once

#include <optional>
#include <string>

#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

Result<Unit> run_logout(const RunCtx& ctx);
Result<Unit> run_whoami(const std::optional<std::string>& api, const RunCtx& ctx);

}  // namespace quarn
