// `doctor`: a fixed series of health checks from this machine, each building
// on the one before (login, API, the folder's app, its public host name). A
// failed check is part of the report, never an error of the command.
#pragma once

#include <string>

#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// Whether the system resolver finds at least one address for `host` at port
// 443. A host holding a NUL byte cannot be a name and never resolves.
bool host_resolves(const std::string& host);

}  // namespace quarn
