// The one way this program replaces a file (the stored login, the saved
// project, Docker's configuration, the executable on upgrade, the agent
// skill): the bytes go to a new temporary file in the target's folder, are
// flushed to stable storage, take their final mode, and one rename puts them
// in place; then the folder itself is flushed so the rename survives a crash.
// A reader, a crash or a full disk sees the old file or the new one, never a
// part of one, and the temporary file never outlives a failure or an
// interrupt (SIGINT, SIGTERM, SIGHUP and SIGQUIT wait until it is gone).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "output/result.hpp"
#include "util/file_descriptor.hpp"

namespace quarn {

struct ReplaceOptions {
    mode_t mode = 0666;
    // Set `mode` exactly, whatever the umask; otherwise the umask narrows it
    // as for any newly created file.
    bool exact_mode = false;
    // An existing target keeps its mode, and its owner where the process may
    // give it back (root only); `mode` then applies to a new file only.
    bool keep_existing_mode = false;
    std::string temp_name;  // in the target's folder; empty: ".{name}.tmp-{pid}"
};

struct ReplaceError {
    enum class Step { write, mode, rename, sync_folder };
    Step step = Step::write;
    std::filesystem::path temp_path;
    int error_number = 0;
    std::string message;  // the operating system's error text
};

// The temporary file is created anew (O_EXCL|O_NOFOLLOW), so a file or a link
// planted under its name can neither redirect the write nor be written into;
// it is private to the owner until its content is complete.
Result<Unit, ReplaceError> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                        const ReplaceOptions& options);

// A symbolic link put in place the same way: made under a temporary name
// beside the target, then renamed over it, so that whatever stood there stays
// until the link exists. The error is the operating system's text.
Result<Unit, std::string> replace_with_link(const std::filesystem::path& target,
                                            const std::filesystem::path& link_text);

// Waits for an exclusive lock on `folder` and holds it until the returned
// descriptor closes. A file that is read, changed and replaced by rename
// cannot carry the lock itself (each rename puts a new file in its place),
// so the processes that change it take turns on its folder instead. A
// descriptor below 0, with errno set, when the folder cannot be opened or
// locked.
FileDescriptor lock_folder(const std::filesystem::path& folder);

}  // namespace quarn
