// The static-site part of a deploy: pack the site folder, push it to the
// project's registry, and hand back the artifact reference to deploy as image.
#pragma once

#include <string>

#include "api/session.hpp"
#include "config/app_toml.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

Result<std::string> push_static_site(const AppToml& app_toml, const Session& session,
                                     const std::string& project, const RunCtx& ctx);

}  // namespace quarn
