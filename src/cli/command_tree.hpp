// Private to src/cli: the argument parser's tree built from our grammar. Only
// the parser's type is forward-declared here; its header stays in the .cpp
// files of this folder.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "cli/grammar.hpp"

namespace CLI {
class App;
}  // namespace CLI

namespace quarn {

// The root command with the whole tree: the four global options, the thirty
// commands, their subcommands and a `help` subcommand wherever a command has
// subcommands. Global arguments are copied into every command below the one
// that defines them, so each command accepts them among its own; the copies
// are merged again by the conversion. Every call builds a fresh tree.
std::unique_ptr<CLI::App> build_cli_command();

// The same tree for one parse, filled as the parser goes: each command below
// the root starts as its name, description, aliases and visibility, and gets
// its arguments and subcommands when the parser enters it. Building all
// thirty commands' options would cost a command that makes no request more
// than everything else it does; a parse (help and errors included) sees no
// difference, since the parser never looks inside a command it does not
// enter. `grammar` must outlive the tree.
std::unique_ptr<CLI::App> build_cli_command_for_parse(const CommandSpec& grammar);

// Only the commands of `path` (each one a subcommand of the one before,
// starting below the root), filled, and no other command. A line that asks
// for no help and that the parser reads to its end enters these commands
// only, and neither its messages nor its result depend on the others.
std::unique_ptr<CLI::App> build_cli_command_for_path(const CommandSpec& grammar,
                                                     std::span<const CommandSpec* const> path);

// The name under which an argument is found in the parser's tree: the long
// option ("--since") or, for a positional, its id.
std::string parser_lookup_name(const ArgSpec& arg);

}  // namespace quarn
