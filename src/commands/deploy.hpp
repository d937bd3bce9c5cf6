// deploy (and launch's second step): app.toml → the app's spec → POST →
// watch the app until it is Running, Failed, or the deadline passes.
#pragma once

#include <optional>
#include <string>

#include "api/session.hpp"
#include "api/wait.hpp"
#include "cli/records.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// The deploy POST of a built spec to the project's apps (the server creates or
// updates the app); returns the platform's answer. A secrets change redeploys
// through here too.
Result<json> post_app_spec(const Session& session, const std::string& project, const json& body);

struct ConvergeTarget {
    const std::string& project;
    const std::string& app_id;
};

// Reads the app until its phase is Running or Failed or the wait's deadline
// has passed, emitting an event for every change of its status line. Returns
// the last app object read.
Result<json> wait_converged(const ConvergeTarget& target, const WaitOptions& wait,
                            const RunCtx& ctx);

}  // namespace quarn
