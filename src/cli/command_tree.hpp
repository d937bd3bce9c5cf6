// Private to src/cli: the one place that uses the argument parser library.
// It builds the parser's tree from our grammar, runs a parse through it and
// hands back what the parse chose as plain data, or what the program must
// print instead (help, the version) or the usage error the parser reports.
// The library's header stays in command_tree.cpp.
#pragma once

#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cli/convert.hpp"
#include "cli/grammar.hpp"

namespace quarn {

// Which commands the parser's tree holds for one parse.
enum class TreeFill {
    // Each command below the root starts as its name, description, aliases
    // and visibility, and gets its arguments and subcommands when the parser
    // enters it. Building all thirty commands' options would cost a command
    // that makes no request more than everything else it does; a parse (help
    // and errors included) sees no difference, since the parser never looks
    // inside a command it does not enter.
    on_demand,
    // Only the commands of a path (each one a subcommand of the one before,
    // starting below the root), filled, and no other command. A line that
    // asks for no help and that the scan read to its end enters these
    // commands only, and neither its messages nor its result depend on the
    // others.
    chosen_path,
};

struct LibraryParse {
    std::string program;             // the name help and errors show
    std::vector<std::string> words;  // the line after the program name
    TreeFill fill = TreeFill::on_demand;
    std::span<const CommandSpec* const> path;  // for chosen_path
    bool long_help = false;                    // `--help` (the long about) rather than `-h`
};

struct PrintedHelp {  // help or the version, for standard output
    std::string text;
};
struct LibraryUsageError {
    std::string message;
};
using LibraryOutcome = std::variant<ReadLine, PrintedHelp, LibraryUsageError>;

// `grammar` holds every command the parse may enter.
LibraryOutcome parse_with_library(const CommandSpec& grammar, const LibraryParse& parse);

}  // namespace quarn
