// `quarn upgrade`: compares the compiled version with the published one (or
// the one named with --version), and installs a published build only after
// its SHA-256 matched the published checksum.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// The version endpoint's and the package store's base URLs without trailing
// "/": QUARN_CLI_BASE / QUARN_PKG_BASE when set and UTF-8 (empty included),
// else the compiled defaults.
std::string cli_base();
std::string pkg_base();

// The published build's name for the operating system and architecture this
// program was built for, or none when no build is published for them.
std::optional<std::string> asset_name();

}  // namespace quarn
