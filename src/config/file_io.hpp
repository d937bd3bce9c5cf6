// Reading a small file whole, and writing a new one in place (`init` creates
// app.toml this way). Files that are replaced go through util/atomic_file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "output/result.hpp"

namespace quarn {

// The whole content, or none when the file cannot be opened or read, or is
// not a regular file (a folder, a named pipe or a device of that name).
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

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
