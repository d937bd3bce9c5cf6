// Docker and Podman run this helper with one verb and read its answer from
// standard output, so nothing but the protocol may ever be printed there:
// every failure goes to standard error with an exit code, never an envelope.
#include "registry/credential_helper.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "api/session.hpp"
#include "cli/records.hpp"
#include "output/output.hpp"
#include "util/file_descriptor.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

constexpr int k_exit_ok = 0;
constexpr int k_exit_failure = 1;
constexpr int k_exit_unknown_verb = 2;
constexpr int k_exit_no_login = 3;

// A server URL is a host name and perhaps a path: far below this. Input
// beyond it is not a server URL, and reading all of it could exhaust memory.
constexpr std::size_t k_max_server_url_bytes = std::size_t{64} << 10;

void write_stdout(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The server URL the tool sent; unreadable or non-UTF-8 input counts as
// empty, input too long for a server URL as none.
std::optional<std::string> read_server_url() {
    errno = 0;
    std::optional<std::string> input = read_up_to(STDIN_FILENO, k_max_server_url_bytes);
    if (!input && errno == EFBIG) return std::nullopt;
    if (!input || !is_valid_utf8(*input)) return std::string();
    return std::string(trim_unicode(*input));
}

int answer_get() {
    const std::optional<std::string> server_url = read_server_url();
    if (!server_url) {
        write_stderr_line("docker-credential-quarn: standard input holds more than " +
                          std::to_string(k_max_server_url_bytes) + " bytes, not a server URL");
        return k_exit_failure;
    }
    std::optional<Credentials> credentials = load_session(std::nullopt);
    if (!credentials) {
        write_stderr_line("not logged in — run `quarn login` or set QUARN_API_TOKEN");
        return k_exit_no_login;
    }
    auto token = fresh_token(*credentials);
    if (!token) {
        // Docker shows this to the user; a refusal may quote the platform.
        write_stderr_line(terminal_safe(token.error()));
        return k_exit_no_login;
    }
    json answer = json::object();
    answer["Secret"] = std::move(token).value();
    answer["ServerURL"] = *server_url;
    answer["Username"] = credentials->is_service_account() ? "_apikey" : "_token";
    write_stdout(compact_json(answer) + "\n");
    return k_exit_ok;
}

}  // namespace

int run_credential_helper(std::string_view verb) {
    if (verb == "store" || verb == "erase") return k_exit_ok;
    if (verb == "list") {
        write_stdout("{}");
        return k_exit_ok;
    }
    if (verb == "get") return answer_get();
    write_stderr_line(
        terminal_safe("docker-credential-quarn: unknown verb '" + std::string(verb) + "'"));
    return k_exit_unknown_verb;
}

Result<Finished> run_credential_helper(const Cli&, const CredentialHelper& command, const RunCtx&) {
    return Finished{run_credential_helper(command.verb)};
}

}  // namespace quarn
