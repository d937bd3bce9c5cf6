// What the fuzz targets share: reporting a broken promise so that libFuzzer
// keeps the input, running a piece of the program with its standard streams
// captured, a private scratch folder, and the framing of scripted HTTP
// answers inside an input.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/scripted_http.hpp"

namespace quarn::fuzz {

// Prints what broke (and the detail, escaped) and aborts: libFuzzer treats
// the abort as a crash and writes the input out.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

inline void check(bool holds, std::string_view what, std::string_view detail = {}) {
    if (!holds) fail(what, detail);
}

// A byte below 0x20 or 0x7f: nothing that may reach a request line, a header
// or a terminal raw.
bool has_control_byte(std::string_view text);

struct Captured {
    int code = 0;
    std::string out;
    std::string err;
};

// Runs `body` with standard input reading `input` and standard output and
// error collected instead of printed.
Captured run_captured(std::string_view input, const std::function<int()>& body);

// A folder of this process's own, made at first use and removed at exit.
const std::filesystem::path& scratch_folder();

// Runs `body` in `folder`, then returns to the folder the fuzzer started in
// (it reads its corpus and writes crash inputs by relative paths).
int run_in_folder(const std::filesystem::path& folder, const std::function<int()>& body);

void write_text_file(const std::filesystem::path& path, std::string_view text);

// The world of a command run against scripted answers: HOME in the scratch
// folder, a service key (so no stored login is read), an API base nothing
// listens on (the scripted transport answers in its place), and polls that
// do not pause.
void use_scripted_platform();

// Runs `quarn ARGS...` in `folder` with standard input reading `input`, and
// checks the promise every command keeps: an exit code among the ten.
Captured run_quarn(const std::filesystem::path& folder, const std::vector<const char*>& args,
                   std::string_view input = {});

// An input split into its lead (everything before the first answer) and the
// answers. Each answer starts on a line "@@ STATUS" (a decimal status, with
// " cut" when the body fails to arrive, " big" when it is past the client's
// limit) or "@@ fail" (no answer at all);
// header lines "name: value" follow up to an empty line, then the body up to
// the next "\n@@ ". Seeds stay readable and the dictionary's member names
// land where they matter.
struct Exchange {
    std::string lead;
    std::vector<ScriptedAnswer> answers;
};

Exchange parse_exchange(std::string_view input);

}  // namespace quarn::fuzz
