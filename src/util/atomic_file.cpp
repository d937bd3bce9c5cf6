#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

#include "util/file_descriptor.hpp"
#include "util/os_error.hpp"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr int k_temp_flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// macOS's fsync leaves the data in the drive's cache; F_FULLFSYNC asks the
// drive to write it out. Elsewhere fsync is the full flush.
bool flush_to_storage(int fd) {
#ifdef F_FULLFSYNC
    int rc = 0;
    do {
        rc = ::fcntl(fd, F_FULLFSYNC);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return true;
    if (errno != ENOTSUP && errno != EINVAL) return false;
#endif
    return ::fsync(fd) == 0;
}

fs::path folder_of(const fs::path& target) {
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

fs::path temp_path(const fs::path& target, const std::string& chosen_name) {
    const std::string name = chosen_name.empty() ? "." + target.filename().string() + ".tmp-" +
                                                       std::to_string(::getpid())
                                                 : chosen_name;
    return folder_of(target) / name;
}

// A temporary of the same name left by a crashed process of the same id is
// removed (unlinking a planted link removes the link, not what it names) and
// the creation tried once more.
int create_temp(const fs::path& temp, mode_t mode) {
    int fd = ::open(temp.c_str(), k_temp_flags, mode);
    if (fd < 0 && errno == EEXIST && ::unlink(temp.c_str()) == 0) {
        fd = ::open(temp.c_str(), k_temp_flags, mode);
    }
    return fd;
}

// Some file systems cannot flush a folder, and a folder one may write into
// but not list (mode 0300) cannot be opened to flush it; the rename, already
// done, is then as durable as they make it.
bool sync_folder(const fs::path& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return errno == EACCES;
    if (::fsync(dir.get()) == 0 || errno == EINVAL || errno == ENOTSUP) return true;
    return false;
}

struct FinalMode {
    mode_t mode = 0;
    bool exact = false;
    std::optional<std::pair<uid_t, gid_t>> owner;
};

FinalMode final_mode(const fs::path& target, const ReplaceOptions& options) {
    struct stat old {};
    if (options.keep_existing_mode && ::stat(target.c_str(), &old) == 0) {
        return FinalMode{static_cast<mode_t>(old.st_mode & 07777), true,
                         std::pair(old.st_uid, old.st_gid)};
    }
    return FinalMode{options.mode, options.exact_mode, std::nullopt};
}

// The signals that end a process by default and that a user or a service
// manager sends (Ctrl-C, kill, a closed terminal) wait while a file is being
// replaced: ended halfway, the process would leave its temporary file, which
// may hold a login, beside the target for good. They arrive once the file is
// in place or the temporary one is gone.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
        ::pthread_sigmask(SIG_BLOCK, &held, &m_before);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_before{};
};

}  // namespace

Result<Unit, ReplaceError> replace_file(const fs::path& target, std::string_view bytes,
                                        const ReplaceOptions& options) {
    const fs::path folder = folder_of(target);
    const fs::path temp = temp_path(target, options.temp_name);
    const SignalsHeld held;
    const auto failed = [&](ReplaceError::Step step, int error_number) {
        if (step != ReplaceError::Step::sync_folder) ::unlink(temp.c_str());
        return Err{ReplaceError{step, temp, error_number, os_error_text(error_number)}};
    };

    const FinalMode final = final_mode(target, options);
    // Owner-only while it is incomplete when the final mode is set afterwards.
    FileDescriptor fd(create_temp(temp, final.exact ? 0600 : final.mode));
    if (fd.get() < 0)
        return Err{ReplaceError{ReplaceError::Step::write, temp, errno, os_error_text(errno)}};
    if (!write_all(fd.get(), bytes) || !flush_to_storage(fd.get())) {
        const int error_number = errno;
        fd.reset();
        return failed(ReplaceError::Step::write, error_number);
    }
    if (final.owner && ::geteuid() == 0) {
        // Only root can give the file back to its owner; anyone else already is.
        (void)::fchown(fd.get(), final.owner->first, final.owner->second);
    }
    if (final.exact && ::fchmod(fd.get(), final.mode) != 0) {
        const int error_number = errno;
        fd.reset();
        return failed(ReplaceError::Step::mode, error_number);
    }
    if (fd.close_now() != 0) return failed(ReplaceError::Step::write, errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        return failed(ReplaceError::Step::rename, errno);
    }
    if (!sync_folder(folder)) return failed(ReplaceError::Step::sync_folder, errno);
    return ok_unit;
}

Result<Unit, std::string> replace_with_link(const fs::path& target, const fs::path& link_text) {
    const fs::path temp = temp_path(target, "");
    const SignalsHeld held;
    int rc = ::symlink(link_text.c_str(), temp.c_str());
    int error_number = errno;
    if (rc != 0 && error_number == EEXIST && ::unlink(temp.c_str()) == 0) {
        rc = ::symlink(link_text.c_str(), temp.c_str());
        error_number = errno;
    }
    if (rc != 0) return Err{os_error_text(error_number)};
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        error_number = errno;
        ::unlink(temp.c_str());
        return Err{os_error_text(error_number)};
    }
    return ok_unit;
}

fs::path write_target(const fs::path& path) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        fs::path resolved = fs::canonical(path, ec);
        if (!ec) return resolved;
    }
    return path;
}

FolderLock lock_folder(const fs::path& folder, std::chrono::milliseconds patience) {
    using Clock = std::chrono::steady_clock;
    const fs::path file = folder / k_lock_file_name;
    // O_NONBLOCK: a named pipe planted under the name must not hold the open.
    int fd = -1;
    do {
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return FolderLock(-1, errno == ENOENT ? FolderLock::Outcome::folder_missing
                                              : FolderLock::Outcome::not_held);
    }
    // A file put there by someone else, whose holder could keep the lock,
    // serves no one: the change goes on without it.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return FolderLock(-1, FolderLock::Outcome::not_held);
    }
    // Polled, so that a holder that never lets go costs `patience` at most.
    const Clock::time_point deadline = Clock::now() + patience;
    std::chrono::milliseconds pause{1};
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FolderLock(fd, FolderLock::Outcome::held);
        const int error = errno;
        if (error == EINTR) continue;
        const Clock::time_point now = Clock::now();
        // ENOLCK (no locks on this file system) and the like: without it.
        if (error != EWOULDBLOCK || now >= deadline) break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        std::this_thread::sleep_for(std::min(pause, left));
        pause = std::min(pause * 2, std::chrono::milliseconds{50});
    }
    ::close(fd);
    return FolderLock(-1, FolderLock::Outcome::not_held);
}

}  // namespace quarn
