// The opener is started through a double fork, so it is re-parented at once
// and never lingers as our zombie while the login waits for its callback.
// Everything the child needs is prepared before fork; between fork and exec
// only async-signal-safe calls are made.
#include "api/open_url.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "api/session.hpp"
#include "util/environment.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

#ifdef __APPLE__
constexpr const Opener& k_opener = k_macos_opener;
#else
constexpr const Opener& k_opener = k_xdg_opener;
#endif

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_scheme_char(char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::optional<std::string> find_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        const size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + std::string(name);
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

// Where the descriptor table ends can be known only before the fork (sysconf
// is not async-signal-safe); without an answer, the traditional table size.
// A limit of millions, which some containers set, would take the loop below
// seconds, so it stops at 65,536.
long descriptor_table_size() {
    constexpr long k_most = 65'536;
    const long size = ::sysconf(_SC_OPEN_MAX);
    return size > 0 ? std::min(size, k_most) : 1024;
}

// The opener needs only the standard streams: no descriptor that lacks
// close-on-exec, whether ours or one we inherited, may reach it. close_range
// is missing from kernels before 5.9 and from other systems; then each
// descriptor below the table's size is closed one by one.
void close_all_but_standard_streams(long table_size) {
#ifdef CLOSE_RANGE_CLOEXEC
    if (::close_range(3, ~0U, 0) == 0) return;
#endif
    for (long fd = 3; fd < table_size; ++fd) ::close(static_cast<int>(fd));
}

// The forked child's part, up to the opener's execve.
[[noreturn]] void exec_opener(char* const argv[], char* const envp[], long table_size) {
    if (::fork() != 0) ::_exit(0);
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
    }
    close_all_but_standard_streams(table_size);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::optional<std::string_view> url_scheme(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_ascii_letter(url[0]))
        return std::nullopt;
    const std::string_view scheme = url.substr(0, colon);
    for (char c : scheme)
        if (!is_scheme_char(c)) return std::nullopt;
    return scheme;
}

bool is_web_url(std::string_view url) {
    const auto scheme = url_scheme(url);
    return scheme && (equals_ignoring_ascii_case(*scheme, "http") ||
                      equals_ignoring_ascii_case(*scheme, "https"));
}

std::vector<std::string> opener_arguments(const Opener& opener, const std::string& url) {
    if (opener.ends_options) return {"--", url};
    return {url};
}

void open_in_browser(const std::string& url) {
    if (!is_web_url(url) || url.find('\0') != std::string::npos) return;
    auto program = find_on_path(k_opener.program);
    if (!program) return;
    std::vector<std::string> args = opener_arguments(k_opener, url);
    args.insert(args.begin(), *program);
    std::vector<std::string> env = environment_without({k_api_token_variable});
    std::vector<char*> argv = pointers_to(args);
    std::vector<char*> envp = pointers_to(env);
    const long table_size = descriptor_table_size();
    const pid_t child = ::fork();
    if (child < 0) return;
    if (child == 0) exec_opener(argv.data(), envp.data(), table_size);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace quarn
