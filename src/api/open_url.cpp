// The opener is started through a double fork, so it is re-parented at once
// and never lingers as our zombie while the login waits for its callback.
// Everything the child needs is prepared before fork; between fork and exec
// only async-signal-safe calls are made.
#include "api/open_url.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn {

namespace {

#ifdef __APPLE__
constexpr const char* k_opener = "open";
#else
// Not `open`: on Linux that name is often openvt, which would take over a
// virtual terminal.
constexpr const char* k_opener = "xdg-open";
#endif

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

}  // namespace

void open_in_browser(const std::string& url) {
    if (url.find('\0') != std::string::npos) return;
    auto program = find_on_path(k_opener);
    if (!program) return;
    std::vector<char*> argv = {program->data(), const_cast<char*>(url.c_str()), nullptr};
    const pid_t child = ::fork();
    if (child < 0) return;
    if (child == 0) {
        if (::fork() != 0) ::_exit(0);
        const int null_fd = ::open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace quarn
