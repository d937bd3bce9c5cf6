/*
 * Runs child programs for the tests, plus the fork-based helpers around them. run_process and
 * SpawnedProcess build an ExecImage before forking. exec_child then wires pipes, files or a
 * pseudo-terminal onto the child's standard streams and execs, and the parent drains output
 * through collect_output and turns the status into a code with reap. Pipe owns both descriptors
 * and closes any end still open when it dies, so each side either close_end()s the ends it does
 * not use or takes them over and sets them to -1. run_unprivileged, LockHolder and
 * run_on_full_disk fork a child that runs a step and reports back through a pipe or its exit
 * status.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quarn::test {

namespace fs = std::filesystem;

// A name is copied only when the test process has it set; an unset one is absent from the map
// rather than present and empty.
std::map<std::string, std::string> base_env() {
    std::map<std::string, std::string> env;
    for (const char* name : {"PATH", "LANG", "LC_ALL", "TMPDIR"}) {
        if (const char* value = std::getenv(name)) env[name] = value;
    }
    return env;
}

namespace {

// Both ends are close-on-exec, so an exec'd program keeps only the ends dup2 puts on 0, 1 and 2
// (dup2 clears the flag on the copy).
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() {
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    // Setting the slot to -1 makes a second call, or the destructor, leave the descriptor alone.
    void close_end(int i) {
        if (fds[i] >= 0) ::close(fds[i]);
        fds[i] = -1;
    }
};

// Everything the child needs, built before the fork: the test process has
// other threads (the fake platform's), and one of them may hold the
// allocator's lock at the instant of the fork, so the child may call nothing
// that allocates or takes a lock between fork and exec.
struct ExecImage {
    std::string program;
    std::vector<std::string> arg_strings;
    std::vector<std::string> env_strings;
    // Each entry points into arg_strings (envp into env_strings), so those strings must not change
    // while argv and envp are in use; both end with a null pointer, as execve requires.
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::string cwd;          // empty: stay where the test runs
    std::string stdin_path;   // empty: standard input comes from the pipe
    std::string stdout_path;  // empty: standard output goes to the pipe
    bool stdout_closed = false;
    std::optional<unsigned long> address_space_limit;
    bool unprivileged = false;
};

// Async-signal-safe: used between fork and exec.
bool drop_to_unprivileged() {
    // Without root there is nothing to drop. Otherwise the order matters: groups and gid must go
    // while the uid is still 0, since afterwards neither may be changed.
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 &&
           ::setresgid(k_unprivileged_id, k_unprivileged_id, k_unprivileged_id) == 0 &&
           ::setresuid(k_unprivileged_id, k_unprivileged_id, k_unprivileged_id) == 0;
}

// argv[0] is argv0 when given, else the program path; env becomes the whole "KEY=value"
// environment.
ExecImage build_exec_image(const ProcessSpec& spec) {
    ExecImage image;
    image.program = spec.program;
    image.arg_strings.push_back(spec.argv0.value_or(spec.program));
    image.arg_strings.insert(image.arg_strings.end(), spec.args.begin(), spec.args.end());
    for (const auto& [key, value] : spec.env) image.env_strings.push_back(key + "=" + value);
    for (auto& s : image.arg_strings) image.argv.push_back(s.data());
    image.argv.push_back(nullptr);
    for (auto& s : image.env_strings) image.envp.push_back(s.data());
    image.envp.push_back(nullptr);
    if (spec.cwd) image.cwd = spec.cwd->string();
    if (spec.stdin_path) image.stdin_path = spec.stdin_path->string();
    if (spec.stdout_path) image.stdout_path = spec.stdout_path->string();
    image.stdout_closed = spec.stdout_closed;
    image.address_space_limit = spec.address_space_limit;
    image.unprivileged = spec.unprivileged;
    return image;
}

// Only async-signal-safe calls from here to execve.
[[noreturn]] void exec_child(const ExecImage& image, const Pipe& in, const Pipe& out,
                             const Pipe& err) {
    // Setup failures exit with 126 and a failed execve with 127, so a test can tell them from
    // quarn's own codes.
    if (!image.stdin_path.empty()) {
        const int fd = ::open(image.stdin_path.c_str(), O_RDONLY);
        if (fd < 0) ::_exit(126);
        ::dup2(fd, 0);
    } else {
        ::dup2(in.fds[0], 0);
    }
    if (!image.stdout_path.empty()) {
        const int fd = ::open(image.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) ::_exit(126);
        ::dup2(fd, 1);
    } else if (image.stdout_closed) {
        // A fresh pipe whose read end is closed at once: any write to standard output meets a pipe
        // with no reader.
        int fds[2];
        if (::pipe(fds) != 0) ::_exit(126);
        ::close(fds[0]);
        ::dup2(fds[1], 1);
    } else {
        ::dup2(out.fds[1], 1);
    }
    ::dup2(err.fds[1], 2);
    // Privileges drop before chdir, so the working folder is checked with the unprivileged user's
    // permissions, and the memory limit comes last so that only the exec'd program runs under it.
    if (image.unprivileged && !drop_to_unprivileged()) ::_exit(126);
    if (!image.cwd.empty() && ::chdir(image.cwd.c_str()) != 0) ::_exit(126);
    if (image.address_space_limit) {
        const rlimit limit{*image.address_space_limit, *image.address_space_limit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(image.program.c_str(), image.argv.data(), image.envp.data());
    ::_exit(127);
}

// A signal death maps to 128 plus its number, as a shell reports it: SIGKILL (9) gives 137.
int wait_status_to_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Makes `out` a pseudo-terminal: the reading end its master, the writing
// end its raw-mode slave.
void use_terminal(Pipe& out) {
    // Raw mode keeps the terminal from turning "\n" into "\r\n", so `out` holds exactly the bytes
    // printed.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) throw std::runtime_error("cannot open the pseudo-terminal");
    termios mode{};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
    // The old pipe's ends are closed and replaced, so exec_child dup2s the slave onto descriptor 1
    // and the parent reads the master as if it were the pipe.
    out.close_end(0);
    out.close_end(1);
    out.fds[0] = master;
    out.fds[1] = slave;
}

// The parent's ends of a child's standard streams; -1 for one not in use.
struct ChildStreams {
    int out = -1;
    int err = -1;
    int in = -1;
};

// Reads a child's standard output and error until both end, writing `input`
// to its standard input on the way while that is open; past the deadline
// the child is killed. Every descriptor is closed by the time it returns.
void collect_output(pid_t pid, ChildStreams streams, std::string_view input,
                    std::chrono::steady_clock::time_point deadline, ProcessResult& result) {
    // Non-blocking, so input larger than the pipe's buffer is written piece by piece as poll
    // reports room instead of stalling the loop.
    if (streams.in >= 0) ::fcntl(streams.in, F_SETFL, O_NONBLOCK);
    auto close_stream = [](int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    };
    std::size_t written = 0;
    std::array<char, 65536> buffer{};
    // Only the two output streams keep the loop going; standard input still open does not.
    while (streams.out >= 0 || streams.err >= 0) {
        std::vector<pollfd> fds;
        if (streams.out >= 0) fds.push_back({streams.out, POLLIN, 0});
        if (streams.err >= 0) fds.push_back({streams.err, POLLIN, 0});
        if (streams.in >= 0) fds.push_back({streams.in, POLLOUT, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Past the deadline the child is killed and reading stops; the caller's waitpid then
        // collects the killed child.
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        // A failed poll, such as one interrupted by a signal, is retried after the deadline is
        // checked again.
        if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0) continue;
        for (const auto& p : fds) {
            if (p.revents == 0) continue;
            if (p.fd == streams.in) {
                const ssize_t n = ::write(p.fd, input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                // A write error (EPIPE once the child closed its input, since SIGPIPE is ignored)
                // drops the rest of the input.
                if (n < 0 || written == input.size()) close_stream(streams.in);
                continue;
            }
            const bool is_out = p.fd == streams.out;
            const ssize_t n = ::read(p.fd, buffer.data(), buffer.size());
            // End of file and read errors both close the stream; on a pseudo-terminal master, the
            // error a read gets once the child is gone ends `out` this way.
            if (n <= 0) {
                close_stream(is_out ? streams.out : streams.err);
                continue;
            }
            (is_out ? result.out : result.err).append(buffer.data(), static_cast<std::size_t>(n));
        }
    }
    // Closes what the deadline left open.
    for (int* fd : {&streams.out, &streams.err, &streams.in}) close_stream(*fd);
}

// Retries short writes and EINTR; false on any other error or a zero-byte write.
bool write_all_to(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Waits for the child and turns its status into an exit code.
int reap(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return wait_status_to_code(status);
}

}  // namespace

ProcessResult run_process(const ProcessSpec& spec) {
    const ExecImage image = build_exec_image(spec);
    // A child may exit before reading the input it was given (a verb that
    // ignores standard input): the write must fail with EPIPE rather than end
    // the test process. The child puts SIGPIPE back before exec.
    ::signal(SIGPIPE, SIG_IGN);
    Pipe in, out, err;
    // Set up before the fork so the child inherits the slave and the parent the master.
    if (spec.stdout_terminal) use_terminal(out);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) exec_child(image, in, out, err);
    // The parent closes the child's ends so that reads see end of file once the child exits.
    in.close_end(0);
    out.close_end(1);
    // With standard output sent to a file or a dead pipe, the parent's read end is unused and only
    // standard error is waited on.
    if (spec.stdout_path || spec.stdout_closed) out.close_end(0);
    err.close_end(1);

    // With no input, the write end closes at once and a child reading the pipe sees end of file
    // immediately.
    if (spec.stdin_data.empty()) in.close_end(1);
    ProcessResult result;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(spec.timeout_secs);
    collect_output(pid, {out.fds[0], err.fds[0], in.fds[1]}, spec.stdin_data, deadline, result);
    // collect_output closed these; -1 keeps the Pipe destructors from closing the numbers again.
    out.fds[0] = err.fds[0] = in.fds[1] = -1;
    result.exit_code = reap(pid);
    return result;
}

// The parent keeps only the read ends of output and error; every other end closes when the Pipes
// die at the end of the constructor, so the child's standard input reaches end of file at once.
SpawnedProcess::SpawnedProcess(const ProcessSpec& spec) : m_timeout_secs(spec.timeout_secs) {
    const ExecImage image = build_exec_image(spec);
    Pipe in, out, err;
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) exec_child(image, in, out, err);
    m_pid = pid;
    m_out = out.fds[0];
    m_err = err.fds[0];
    out.fds[0] = -1;
    err.fds[0] = -1;
}

// A process that finish() has not reaped is killed and waited for, so no zombie outlives the
// object.
SpawnedProcess::~SpawnedProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    for (int fd : {m_out, m_err})
        if (fd >= 0) ::close(fd);
}

// Reads may run past the marker; everything read stays in m_result.out, where finish() appends the
// rest. Standard error is not read here.
std::string SpawnedProcess::read_stdout_until(const std::string& marker, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::array<char, 4096> buffer{};
    while (m_out >= 0 && m_result.out.find(marker) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{m_out, POLLIN, 0};
        // A timed-out or interrupted poll loops back to the deadline check.
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = ::read(m_out, buffer.data(), buffer.size());
        if (n <= 0) {
            ::close(m_out);
            m_out = -1;
            break;
        }
        m_result.out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return m_result.out;
}

// m_out may already be -1 if read_stdout_until saw end of file; collect_output then reads only
// standard error.
ProcessResult SpawnedProcess::finish() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_timeout_secs);
    collect_output(m_pid, {m_out, m_err, -1}, {}, deadline, m_result);
    m_out = m_err = -1;
    m_result.exit_code = reap(m_pid);
    // Marks the process reaped so the destructor does not kill or wait again.
    m_pid = -1;
    return m_result;
}

// mkdtemp replaces the XXXXXX in place and makes the folder with mode 0700.
TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quarn-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

// The error_code form keeps the destructor from throwing; a folder that cannot be removed is left
// behind silently.
TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

// Reads bytes unchanged; a file that cannot be opened yields an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Creates the missing parent folders first, then replaces any earlier content.
void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// The child ignores SIGXFSZ so a write past the limit fails with EFBIG rather than killing it, and
// _exit carries step's answer as the exit status.
bool run_on_full_disk(long max_file_bytes, const std::function<bool()>& step) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(max_file_bytes),
                           static_cast<rlim_t>(max_file_bytes)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(step() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal counts as false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool running_as_root() { return ::geteuid() == 0; }

// lchown changes links themselves, not their targets, and symlink_status keeps a link to a folder
// from being descended.
void give_to_unprivileged(const fs::path& path) {
    if (!running_as_root()) return;
    const auto hand_over = [](const fs::path& each) {
        if (::lchown(each.c_str(), k_unprivileged_id, k_unprivileged_id) != 0)
            throw std::runtime_error("cannot give " + each.string() + " to the unprivileged user");
    };
    hand_over(path);
    if (fs::is_directory(fs::symlink_status(path))) {
        for (const auto& entry : fs::recursive_directory_iterator(path)) hand_over(entry.path());
    }
    // mkdtemp makes the test's own folders 0700: they must let the user in.
    const fs::path temp = fs::temp_directory_path();
    // Climbs from the parent while inside the temporary folder, stopping short of it: for
    // TMP/quarn-test-abc/home/f it adds the execute bits to home and to quarn-test-abc, keeping
    // their other mode bits.
    for (fs::path above = path.parent_path();
         above.has_relative_path() && above != temp && above.string().starts_with(temp.string());
         above = above.parent_path()) {
        struct stat info {};
        if (::stat(above.c_str(), &info) == 0)
            ::chmod(above.c_str(), (info.st_mode & 07777) | 0111);
    }
}

// Sets exactly 0755, replacing every other bit; if `top` is not above `folder`, the walk stops at
// the root.
void open_to_other_users(const fs::path& top, const fs::path& folder) {
    for (fs::path each = folder;; each = each.parent_path()) {
        fs::permissions(each, fs::perms(0755));
        if (each == top || !each.has_relative_path()) break;
    }
}

// The parent must close its write end before reading, or the read would never see end of file.
std::string run_unprivileged(const std::function<std::string()>& step) {
    Pipe answer;
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        answer.close_end(0);
        if (!drop_to_unprivileged()) ::_exit(126);
        const std::string text = step();
        ::_exit(write_all_to(answer.fds[1], text) ? 0 : 1);
    }
    answer.close_end(1);
    std::string text;
    std::array<char, 4096> buffer{};
    for (ssize_t n; (n = ::read(answer.fds[0], buffer.data(), buffer.size())) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    const int code = reap(pid);
    // 126 here means the privileges could not be dropped.
    return code == 0 ? text : "the child ended abnormally (" + std::to_string(code) + ")";
}

// The child opens the path read-only, as `flock -x` does, reports 'y' or 'n' through `taken`, then
// blocks reading `release` until the parent closes it, and exits, which frees the lock.
LockHolder::LockHolder(const fs::path& path, bool as_another_user) {
    const std::string target = path.string();
    Pipe taken, release;
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        taken.close_end(0);
        release.close_end(1);
        if (as_another_user && !drop_to_unprivileged()) ::_exit(126);
        const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        const char held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        (void)::write(taken.fds[1], &held, 1);
        char ignored = 0;
        while (::read(release.fds[0], &ignored, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    taken.close_end(1);
    release.close_end(0);
    char held = 'n';
    // Waiting for the byte means held() is settled before the constructor returns; a child that
    // dies without writing leaves 'n'.
    while (::read(taken.fds[0], &held, 1) < 0 && errno == EINTR) {
    }
    m_pid = pid;
    m_held = held == 'y';
    m_release = release.fds[1];
    release.fds[1] = -1;
}

// The release end must close before the wait, or the child would never exit and reap would block
// forever.
LockHolder::~LockHolder() {
    if (m_release >= 0) ::close(m_release);
    if (m_pid > 0) reap(m_pid);
}

}  // namespace quarn::test
