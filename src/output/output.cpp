#include "output/output.hpp"

#include <cerrno>
#include <cstdio>

#include "util/os_error.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {
void write_line(std::FILE* stream, std::string line) {
    line.push_back('\n');
    // A failed write marks the stream; `flush_stdout` turns that into the
    // command's failure. A closed pipe ends the process (SIGPIPE) as usual.
    std::fwrite(line.data(), 1, line.size(), stream);
}
}  // namespace

std::string compact_json(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<Unit> flush_stdout() {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && std::ferror(stdout) == 0) return ok_unit;
    std::string message = "could not write to standard output";
    if (!flushed && errno != 0) message += ": " + os_error_text(errno);
    return Err{make_error(ErrorKind::failure, std::move(message))};
}

void write_stdout_line(std::string line) { write_line(stdout, std::move(line)); }

void write_stdout_text(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}
void write_stderr_line(std::string line) { write_line(stderr, std::move(line)); }

void say(bool json_mode, std::string text) {
    if (!json_mode) write_stdout_line(terminal_safe(std::move(text)));
}

// Events report progress while a command waits, so each one is flushed at
// once: a consumer reading a pipe (`quarn --json deploy | jq`) sees it then,
// not when the command ends.
void emit_event(const RunCtx& ctx, std::string human, json data) {
    if (ctx.json) {
        json line = json::object();
        line["data"] = std::move(data);
        line["event"] = ctx.command;
        human = compact_json(line);
    } else {
        human = terminal_safe(std::move(human));
    }
    write_stdout_line(std::move(human));
    std::fflush(stdout);
}

void emit_result(const RunCtx& ctx, json data) {
    if (!ctx.json) return;
    json line = json::object();
    line["command"] = ctx.command;
    line["data"] = std::move(data);
    line["ok"] = true;
    write_stdout_line(compact_json(line));
}

void emit_result_text(const RunCtx& ctx, std::string_view data) {
    if (!ctx.json) return;
    // The envelope's members in their order: "command", "data", "ok".
    std::string line = compact_json(json::object({{"command", ctx.command}}));
    line.pop_back();
    line += ",\"data\":";
    line += data;
    line += ",\"ok\":true}";
    write_stdout_line(std::move(line));
}

void report_error(const RunCtx& ctx, const CliError& error) {
    if (!ctx.json) {
        write_stderr_line("error: " + terminal_safe(error.message, {.keep_line_breaks = true}));
        return;
    }
    json line = json::object();
    line["command"] = ctx.command;
    line["error"] = {{"code", std::string(code_text(error.kind))}, {"message", error.message}};
    line["ok"] = false;
    write_stderr_line(compact_json(line));
}

}  // namespace quarn
