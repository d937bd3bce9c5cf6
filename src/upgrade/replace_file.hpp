// Replacing a file so that no reader, and no crash, ever sees half of it: the
// bytes go to a temporary file in the target's folder, are flushed to stable
// storage, and one rename puts them in place. The upgrade replaces the running
// executable this way, and `skill --install` its SKILL.md.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "output/result.hpp"

namespace quarn {

struct ReplaceOptions {
    mode_t mode = 0666;                // at creation, before the umask
    std::optional<mode_t> final_mode;  // set exactly after writing, when given
    std::string temp_name;             // in the target's folder; empty: ".{name}.tmp-{pid}"
    bool keep_temp_after_write_failure = false;
};

struct ReplaceError {
    enum class Step { write, mode, rename };
    Step step = Step::write;
    std::filesystem::path temp_path;
    std::string message;  // the operating system's error text
};

// The temporary file is opened without following a link, so a link planted
// under its name cannot redirect the write. A failed rename removes it.
Result<Unit, ReplaceError> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                        const ReplaceOptions& options);

// The operating system's text for an error number, with " (os error N)".
std::string errno_text(int error_number);

}  // namespace quarn
