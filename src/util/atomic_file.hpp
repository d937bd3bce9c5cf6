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

#include <chrono>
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

// The file a link at `path` names (dotfile managers link such files), so
// that replacing it keeps the link; `path` itself when it is no link or its
// target cannot be resolved.
std::filesystem::path write_target(const std::filesystem::path& path);

// How long `lock_folder` waits for a lock that another process holds.
inline constexpr std::chrono::milliseconds k_lock_patience{5000};

// The name of the lock file `lock_folder` keeps in a folder.
inline constexpr std::string_view k_lock_file_name = ".quarn.lock";

// Taking turns on a folder whose files are read, changed and replaced by
// rename: a renamed file cannot carry the lock itself (each rename puts a new
// file in its place), so the processes that change them lock a file of the
// folder's own that never moves. That file is private to the user (created
// 0600, never through a link, used only when it is the user's own regular
// file), so no other user can take the lock; anyone who may enter a folder
// may lock the folder itself. The lock only makes changes safer, never
// impossible: when it cannot be had (a file system without locks, a lock
// file that is not the user's, a holder that keeps it past `patience`),
// the caller goes on without it.
class FolderLock {
public:
    enum class Outcome {
        held,            // until the object dies
        folder_missing,  // the folder (or a folder above it) does not exist
        not_held,        // to be done without the lock
    };

    FolderLock(int fd, Outcome outcome) : m_file(fd), m_outcome(outcome) {}
    Outcome outcome() const { return m_outcome; }
    bool held() const { return m_outcome == Outcome::held; }

private:
    FileDescriptor m_file;
    Outcome m_outcome;
};

// Waits at most `patience` for the lock on `folder`, creating its lock file
// there when it is missing. Callers never hold it across a request to the
// platform, so a wait is short unless a holder is stuck.
FolderLock lock_folder(const std::filesystem::path& folder,
                       std::chrono::milliseconds patience = k_lock_patience);

}  // namespace quarn
