// Parsing the process arguments into a `Cli`, in-process and without side
// effects: the outcome is either the parsed command line or what the program
// must print and the exit code it must end with (help and version: standard
// output, 0; every usage error: standard error, 2).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/convert.hpp"
#include "cli/records.hpp"

namespace quarn {

struct ParseExit {
    int exit_code = 0;
    std::string out;  // for standard output
    std::string err;  // for standard error

    bool operator==(const ParseExit&) const = default;
};

using ParseOutcome = std::variant<Cli, ParseExit>;

// `args` is the whole argument list, program name first.
ParseOutcome parse_command_line(std::vector<std::string> args);

// The two readings of a line (the words after the program name), for the
// tests that keep them equal: the scan's, when it takes the line without the
// argument parser, and the parser's, when it accepts the line. Neither runs
// a flow.
// A line that asks only for help or the version is answered from the texts
// made at build time, and those answers are kept equal to the parser's too.
struct LineReadings {
    std::unique_ptr<CommandSpec> grammar;  // what both readings point into
    std::optional<ReadLine> by_scan;
    std::optional<ReadLine> by_parser;
    std::optional<ParseExit> answer_from_texts;
    std::optional<ParseExit> answer_by_parser;  // set when answer_from_texts is
};
LineReadings read_line_both_ways(std::vector<std::string> words);

// The help of the command at `path` (its names below the root; none for the
// root itself), as the parser prints it for `quarn PATH -h`, or `--help` in
// the long form (see docs/reference_texts.hpp).
std::string generate_command_help(const std::vector<std::string>& path, bool long_form);

}  // namespace quarn
