// Writing a fresh app.toml for `init` and `launch`. Nothing is asked of the
// platform; the file must not exist yet, so an existing one is never lost.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/app_toml.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

struct InitOptions {
    std::optional<std::string> name = {};  // else the current folder's name, else "app"
    std::optional<std::string> image = {};
    std::optional<std::int64_t> port = {};  // only for kind "web"; 8080 when not given
    std::string kind = "web";
};

// The model init writes, before rendering.
AppToml init_model(const InitOptions& options);

// Refuses with `conflict` when anything named app.toml exists; else writes
// the file, says so in human mode and emits {app, file, kind}.
Result<Unit> init_app_toml(const InitOptions& options, const RunCtx& ctx);

}  // namespace quarn
