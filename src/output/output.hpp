// The four ways a command prints. Human text without --json; with --json,
// standard output carries only compact JSON lines (one envelope, NDJSON
// events before it), so agents can parse it without guessing.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "output/error.hpp"
#include "output/result.hpp"

namespace quarn {

using json = nlohmann::json;

struct RunCtx {
    RunCtx(std::string command_name, bool json_mode,
           std::optional<std::chrono::milliseconds> poll_pause = std::nullopt)
        : command(std::move(command_name)), json(json_mode), test_poll_pause(poll_pause) {}

    std::string command;
    bool json = false;
    // Replaces every pause between two polls (never set in normal use: the
    // program's edge reads it from QUARN_TEST_POLL_INTERVAL_MS for tests).
    std::optional<std::chrono::milliseconds> test_poll_pause;
};

// One line of compact JSON: keys in ascending byte order (nlohmann's object is
// a sorted map), only the escapes JSON requires, non-ASCII written raw, and
// invalid UTF-8 replaced rather than thrown on.
std::string compact_json(const json& value);

// Human texts carry names, phases, messages and URLs from the platform and
// from the user's files, so they pass the terminal-safe filter: `say` and
// `emit_event` print exactly one line (a line break inside is shown escaped),
// while an error report keeps the lines of a message of several lines. JSON
// is printed as it is: it escapes control characters itself, and scripts get
// the platform's texts exactly.
void say(bool json_mode, std::string text);
void emit_event(const RunCtx& ctx, std::string human, json data);
void emit_result(const RunCtx& ctx, json data);
// The same envelope around `data` given as compact JSON text (made at build
// time by compact_json).
void emit_result_text(const RunCtx& ctx, std::string_view data);
void report_error(const RunCtx& ctx, const CliError& error);

// Flushes standard output and tells whether everything written to it since
// the start arrived: a write or flush that failed on the way (disk full, I/O
// error) leaves the stream's error mark, which this reads. Lost output is a
// failure of the command, never a success.
Result<Unit> flush_stdout();

// Writes `line` plus "\n" in one call, so lines never interleave.
void write_stdout_line(std::string line);
// Writes a text of the program's own (made at build time, many lines) plus
// "\n", as it is and without copying it.
void write_stdout_text(std::string_view text);
void write_stderr_line(std::string line);

}  // namespace quarn
