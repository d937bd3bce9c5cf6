// Compiled-in places of the self-upgrade: the install host serves the install
// script and the version endpoint; the package registry holds the published
// builds. The host alone also ends the about text of `upgrade`, so both are
// kept here side by side.
#pragma once

#include <string_view>

namespace quarn {

inline constexpr std::string_view k_default_cli_host = "get.quarn.dev";
inline constexpr std::string_view k_default_cli_base = "https://get.quarn.dev";
static_assert(k_default_cli_base.ends_with(k_default_cli_host));

inline constexpr std::string_view k_default_pkg_base =
    "https://code.quarn.dev/api/packages/quarn/generic/quarn-cli";

}  // namespace quarn
