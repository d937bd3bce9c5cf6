#include "cli/cli_main.hpp"

#include <cstdio>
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

// The helper's verb is handed on as text; bytes that are not UTF-8 are
// replaced, so such a verb is simply an unknown one.
int run_as_credential_helper(int argc, char** argv) {
    const std::string verb = argc > 1 ? lossy_utf8(argv[1]) : std::string{};
    return run_credential_helper(verb);
}

int run_command_line(std::vector<std::string> args) {
    ParseOutcome outcome = parse_command_line(std::move(args));
    if (auto* exit = std::get_if<ParseExit>(&outcome)) {
        write_all(stdout, exit->out);
        write_all(stderr, exit->err);
        return exit->exit_code;
    }
    Cli cli = std::get<Cli>(std::move(outcome));
    const RunCtx ctx{std::string(command_name(cli.command)), cli.json};
    auto finished = dispatch(std::move(cli), ctx);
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
