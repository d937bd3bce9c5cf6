// destroy resolves the app before it asks, and logs in only after a yes: a
// refused or aborted destroy makes no request at all, not even a token
// refresh. The answer is read with read(2) so that a failing standard input
// reports the system's own error.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "api/request.hpp"
#include "commands/app_prologue.hpp"
#include "commands/app_removal.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

constexpr PrologueSteps k_before_confirmation{.last = PrologueStep::app};

// No one types an answer this long; input that runs on without a line break
// (a device, a stray file) is cut here and read as a no.
constexpr std::size_t k_longest_answer = 4096;

// One line without its line break; end of input ends it too.
Result<std::string> read_answer_line() {
    std::string line;
    char c = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got == 0 || (got == 1 && c == '\n')) return line;
        if (got == 1) {
            if (line.size() == k_longest_answer) return std::string();
            line.push_back(c);
            continue;
        }
        if (errno == EINTR) continue;
        return Err{make_error(ErrorKind::failure, os_error_text(errno))};
    }
}

bool confirms(std::string_view answer) {
    const std::string_view trimmed = trim_unicode(answer);
    return trimmed == "y" || trimmed == "Y" || is_yes(trimmed);
}

Result<Unit> confirm_destroy(const std::string& app, const RunCtx& ctx) {
    if (ctx.json) {
        return Err{
            make_error(ErrorKind::usage, "refusing to destroy without --yes in --json mode")};
    }
    const std::string prompt =
        "Destroy app '" + app + "'? This deletes its pods, ingress, and domains. [y/N]: ";
    const std::string shown = terminal_safe(prompt);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fflush(stdout);
    auto answer = read_answer_line();
    if (!answer) return Err{std::move(answer).error()};
    if (!confirms(*answer)) return Err{make_error(ErrorKind::usage, "aborted")};
    return ok_unit;
}

}  // namespace

bool is_yes(std::string_view text) {
    if (text.size() != 3) return false;
    constexpr std::string_view k_yes = "yes";
    for (std::size_t i = 0; i < 3; ++i) {
        const char lower =
            (text[i] >= 'A' && text[i] <= 'Z') ? static_cast<char>(text[i] + 32) : text[i];
        if (lower != k_yes[i]) return false;
    }
    return true;
}

Result<Unit> run_destroy(const Cli& cli, const Destroy& command, const RunCtx& ctx) {
    auto target = run_app_prologue(cli, k_before_confirmation);
    if (!target) return Err{std::move(target).error()};
    if (!command.yes) {
        if (auto confirmed = confirm_destroy(target->app, ctx); !confirmed) return confirmed;
    }
    if (auto rest = continue_app_prologue(cli, *target, k_app_read_steps); !rest) return rest;
    if (auto deleted = api_delete(target->session, target->path()); !deleted) {
        return Err{std::move(deleted).error()};
    }
    say(ctx.json, "✓ Destroying " + target->app + " (teardown is level-triggered).");
    emit_result(ctx, {{"app", target->app}, {"destroying", true}});
    return ok_unit;
}

}  // namespace quarn
