// Writing a new file (`init` creates app.toml this way). Files that
// are replaced go through util/atomic_file; files are read with
// `read_whole_file` (util/file_descriptor).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "output/result.hpp"

namespace quarn {

// Creates `path` with `text`. Fails when anything of that name exists, a
// dangling link included, so a planted link cannot redirect the write and
// nothing is overwritten. On failure, the operating system's error text, and
// no file is left behind.
Result<Unit, std::string> write_new_file(const std::filesystem::path& path, std::string_view text);

}  // namespace quarn
