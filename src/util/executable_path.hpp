// Where the running program lives, for the two commands that work beside it:
// `upgrade` replaces it, `configure-docker` links the credential helper to it.
#pragma once

#include <filesystem>
#include <string>

#include "output/result.hpp"

namespace quarn {

// The path of the running executable as the operating system reports it.
Result<std::filesystem::path, std::string> running_executable();

// Linux reports an executable replaced under its name while it runs (by
// another upgrade, by a package manager) as "PATH (deleted)"; its name is
// still PATH, which now holds the newer program. Takes that mark off
// `reported` unless `running` (what the system's link leads to) really is a
// file of that whole name.
std::filesystem::path without_deleted_mark(const std::filesystem::path& reported,
                                           const std::filesystem::path& running);

}  // namespace quarn
