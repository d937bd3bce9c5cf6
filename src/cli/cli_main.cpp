#include "cli/cli_main.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <variant>
#include <vector>

#include "cli/parse.hpp"
#include "commands/dispatch.hpp"
#include "output/output.hpp"
#include "registry/credential_helper.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

void write_all(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

// Called inside a catch block: an exception that escapes a run (memory
// exhausted on a huge answer or input, a library that throws) is a failure
// like any other, on every road into the program.
CliError escaped_failure() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::failure, "out of memory");
    } catch (const std::exception& e) {
        return make_error(ErrorKind::failure, std::string("internal error: ") + e.what());
    } catch (...) {
        return make_error(ErrorKind::failure, "internal error");
    }
}

// The helper speaks only its protocol, whatever the output form: a failure is
// one line on standard error, as its own refusals are.
int report_helper_failure(const CliError& error) {
    write_stderr_line(terminal_safe(std::string(k_credential_helper_name) + ": " + error.message));
    return exit_code(error.kind);
}

// The helper's verb is handed on as text; bytes that are not UTF-8 are
// replaced, so such a verb is simply an unknown one.
int run_as_credential_helper(int argc, char** argv) {
    try {
        const std::string verb = argc > 1 ? lossy_utf8(argv[1]) : std::string{};
        return run_credential_helper(verb);
    } catch (...) {
        return report_helper_failure(escaped_failure());
    }
}

Result<Finished> dispatch_catching(Cli cli, const RunCtx& ctx) {
    try {
        return dispatch(std::move(cli), ctx);
    } catch (...) {
        return Err{escaped_failure()};
    }
}

// Help and version have no command and no envelope: a lost text is reported
// in words on standard error. A refusal quotes the word it refuses, which a
// script may have read from a file, so it reaches the terminal filtered.
int finish_parse_exit(const ParseExit& exit) {
    write_all(stdout, exit.out);
    write_all(stderr, terminal_safe(exit.err, {.keep_line_breaks = true}));
    if (auto flushed = flush_stdout(); !flushed) {
        write_stderr_line("error: " + flushed.error().message);
        return exit_code(flushed.error().kind);
    }
    return exit.exit_code;
}

// The tests' one way to shorten every wait; nothing else reads it.
std::optional<std::chrono::milliseconds> test_poll_pause() {
    const char* text = std::getenv("QUARN_TEST_POLL_INTERVAL_MS");
    if (!text) return std::nullopt;
    const std::string_view view(text);
    unsigned millis = 0;
    auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), millis);
    if (error != std::errc{} || end != view.data() + view.size()) return std::nullopt;
    return std::chrono::milliseconds(millis);
}

int run_command_line(std::vector<std::string> args) {
    ParseOutcome outcome = parse_command_line(std::move(args));
    if (auto* exit = std::get_if<ParseExit>(&outcome)) return finish_parse_exit(*exit);
    Cli cli = std::get<Cli>(std::move(outcome));
    const RunCtx ctx{std::string(command_name(cli.command)), cli.json, test_poll_pause()};
    // The credential helper speaks only its protocol, whose reader sees a lost answer.
    const bool protocol_only = std::holds_alternative<CredentialHelper>(cli.command);
    auto finished = dispatch_catching(std::move(cli), ctx);
    auto flushed = flush_stdout();
    if (finished && !protocol_only && !flushed) finished = Err{std::move(flushed).error()};
    if (!finished && protocol_only) return report_helper_failure(finished.error());
    if (!finished) {
        report_error(ctx, finished.error());
        return exit_code(finished.error().kind);
    }
    return finished->code;
}

}  // namespace

std::optional<std::string> file_stem(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.empty() || path == "/") return std::nullopt;
    std::string_view name = path;
    if (auto slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    if (name == ".." || name == ".") return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

bool is_credential_helper_name(std::string_view argv0) {
    if (!is_valid_utf8(argv0)) return false;
    auto stem = file_stem(argv0);
    return stem && *stem == k_credential_helper_name;
}

int cli_main(int argc, char** argv) {
    int code = 0;
    if (argc > 0 && is_credential_helper_name(argv[0])) {
        code = run_as_credential_helper(argc, argv);
    } else {
        code = run_command_line(std::vector<std::string>(argv, argv + argc));
    }
    std::fflush(stdout);
    return code;
}

}  // namespace quarn
