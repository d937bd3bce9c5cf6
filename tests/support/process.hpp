// Spawns a program (usually the built quarn) with a controlled environment,
// standard input and working folder, and collects everything it printed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarn::test {

// The address sanitizer reserves terabytes of address space for its shadow,
// so a build with it cannot run under `ProcessSpec::address_space_limit`.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool k_address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool k_address_sanitizer = true;
#else
inline constexpr bool k_address_sanitizer = false;
#endif
#else
inline constexpr bool k_address_sanitizer = false;
#endif

struct ProcessResult {
    int exit_code = -1;  // the exit status, or 128 + signal number
    std::string out;
    std::string err;
};

struct ProcessSpec {
    std::string program = QUARN_BINARY;  // a path; not searched on PATH
    std::vector<std::string> args;       // without argv[0]
    std::optional<std::string> argv0;    // defaults to `program`
    // The child's whole environment. Nothing of the test process's leaks in
    // except what is put here (see `base_env`).
    std::map<std::string, std::string> env;
    std::string stdin_data;
    // Standard input is this file instead (a folder: every read fails;
    // /dev/zero: input without end).
    std::optional<std::filesystem::path> stdin_path;
    std::optional<std::filesystem::path> cwd;
    int timeout_secs = 60;  // the child is killed past this
    // Standard output goes to this file (/dev/full, say) instead of being
    // collected; or, with `stdout_closed`, to a pipe nobody reads.
    std::optional<std::filesystem::path> stdout_path;
    bool stdout_closed = false;
    // The child's address space, in bytes (RLIMIT_AS), to make memory run out.
    std::optional<unsigned long> address_space_limit;
    // Standard output is a terminal (a pseudo-terminal in raw mode, so the
    // bytes arrive untranslated), still collected in `out`.
    bool stdout_terminal = false;
    // When the tests run as root, the child runs as k_unprivileged_id (user
    // and group, no other groups), so that permissions bind it as they bind
    // a user. `program`, `cwd` and the files it touches must then be open to
    // that user (see give_to_unprivileged).
    bool unprivileged = false;
};

// Root reads, writes and lists whatever the permissions say; the tests of
// what a user is refused run as `nobody` instead when they run as root (CI).
inline constexpr uid_t k_unprivileged_id = 65534;
bool running_as_root();

// When the tests run as root: makes `path` and everything below it the
// unprivileged user's, and every folder above it up to the temporary folder
// enterable. Otherwise nothing: the test's user is unprivileged already.
void give_to_unprivileged(const std::filesystem::path& path);

// Makes `folder` and every folder above it up to `top` (`top` included)
// open to other users (0755), as a home and its folders usually are.
void open_to_other_users(const std::filesystem::path& top, const std::filesystem::path& folder);

// Runs `step` in a forked child, as k_unprivileged_id when the tests run as
// root, and returns the text it returned ("the child ended abnormally" when
// it did not return). The child keeps the current folder.
std::string run_unprivileged(const std::function<std::string()>& step);

// Holds an exclusive lock (flock) on `path` (a file or a folder, opened for
// reading as `flock -x PATH` opens it) from a forked child until the object
// dies; with `as_another_user`, the child is k_unprivileged_id when the
// tests run as root (the path must be open to that user). `held()` says
// whether the child took the lock.
class LockHolder {
public:
    LockHolder(const std::filesystem::path& path, bool as_another_user);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool held() const { return m_held; }

private:
    int m_pid = -1;
    int m_release = -1;  // the child waits until this end closes
    bool m_held = false;
};

// PATH, LANG and friends from the test process, and nothing that would point
// quarn at a real platform or a real login.
std::map<std::string, std::string> base_env();

ProcessResult run_process(const ProcessSpec& spec);

// A process that runs while the test talks to it: its standard output can be
// read while it waits (as a pipe reader such as an agent would), then it is
// finished like run_process. Standard input is closed at once; a process
// still running when the object dies is killed.
class SpawnedProcess {
public:
    explicit SpawnedProcess(const ProcessSpec& spec);
    ~SpawnedProcess();
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    // Reads standard output until what was read holds `marker` or
    // `timeout_ms` has passed; returns everything read so far.
    std::string read_stdout_until(const std::string& marker, int timeout_ms);
    // Reads the rest of both streams and waits for the exit (killing the
    // process past the spec's time-out).
    ProcessResult finish();
    int pid() const { return m_pid; }

private:
    int m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    int m_timeout_secs = 60;
    ProcessResult m_result;
};

// A temporary folder removed when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// Runs `step` in a forked child whose files may not grow past
// `max_file_bytes`, as on a full disk (a write past it fails with EFBIG
// instead of killing the child); true when `step` returned true there.
bool run_on_full_disk(long max_file_bytes, const std::function<bool()>& step);

}  // namespace quarn::test
