// Spawns a program (usually the built quarn) with a controlled environment,
// standard input and working folder, and collects everything it printed.
#pragma once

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
