// Parsing the process arguments into a `Cli`, in-process and without side
// effects: the outcome is either the parsed command line or what the program
// must print and the exit code it must end with (help and version: standard
// output, 0; every usage error: standard error, 2).
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "cli/records.hpp"

namespace quarn {

struct ParseExit {
    int exit_code = 0;
    std::string out;  // for standard output
    std::string err;  // for standard error
};

using ParseOutcome = std::variant<Cli, ParseExit>;

// `args` is the whole argument list, program name first.
ParseOutcome parse_command_line(std::vector<std::string> args);

// The help of the top-level command in its long form, as `--help` prints it
// (made from the parser's whole tree; see docs/reference_texts.hpp).
std::string generate_long_help();

}  // namespace quarn
