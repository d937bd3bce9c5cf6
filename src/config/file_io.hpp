// Writing a new file in place (`init` creates app.toml this way). Files that
// are replaced go through util/atomic_file; files are read with
// `read_whole_file` (util/file_descriptor).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "output/result.hpp"

namespace quarn {

enum class WriteMode {
    create_or_truncate,
    // Fails when anything of that name exists, a dangling link included, so
    // a planted link cannot redirect the write and nothing is overwritten.
    create_new,
};

// On failure, the operating system's error text.
Result<Unit, std::string> write_file_in_place(const std::filesystem::path& path,
                                              std::string_view text,
                                              WriteMode mode = WriteMode::create_or_truncate);

}  // namespace quarn
