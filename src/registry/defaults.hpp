// Compiled-in registry defaults: the host that `configure-docker` wires up
// when no `--registry` is given.
#pragma once

#include <string_view>

namespace quarn {

inline constexpr std::string_view k_default_registry_host = "registry.quarn.dev";

}  // namespace quarn
