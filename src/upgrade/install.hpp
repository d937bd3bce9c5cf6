// Putting a verified build in place: the running executable is replaced
// through a temporary file beside it and one rename, so a crash or a full disk
// leaves either the old program or the new one, never a mix. A regular-file
// copy of the Docker credential helper beside it is replaced the same way; a
// link to the executable already leads to the new build and is left alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "output/error.hpp"
#include "output/result.hpp"

namespace quarn {

inline constexpr std::string_view k_helper_copy_name = "docker-credential-quarn";

Result<Unit, std::string> install_binary(const std::filesystem::path& target,
                                         std::string_view bytes);

// The replaced helper copy's path, or none (no copy, a link, or a failure).
std::optional<std::filesystem::path> refresh_credential_helper(
    const std::filesystem::path& executable, std::string_view bytes);

// The failure of `install_binary`, with the hint for a folder the user cannot
// write to.
CliError not_writable_error(const std::filesystem::path& target, const std::string& message);

}  // namespace quarn
