// Shell completion scripts are written by hand from our own grammar
// declaration (cli/grammar), walked here into a flat list of commands: each
// with the words that lead to its subcommands, the options it accepts (its
// own, the global ones that reach it, and the help and version flags the
// parser adds) and the fixed words of its arguments. Every shell's script is
// the same small state machine over that list: walk the words already typed
// to find the command, skipping option values, then offer what that command
// takes. So the scripts cannot drift from what is parsed.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/grammar.hpp"

namespace quarn {

struct CompletionOption {
    std::vector<std::string> names;  // "-a", "--app": the short one first
    char short_name = 0;
    std::string long_name;  // without "--"
    std::string help;
    bool takes_value = false;
    std::vector<std::string> values;  // its accepted words, when they are fixed
};

struct CompletionChild {
    std::string name;
    std::string about;
};

struct CompletionNode {
    std::string key;  // the command's words joined by "__": "quarn__pg__create"
    // Every word that enters a subcommand (names and aliases, hidden ones
    // too), with the subcommand's key.
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<CompletionChild> children;  // the subcommands offered, in order
    std::vector<CompletionOption> options;
    std::vector<std::string> values;  // the fixed words of its positional arguments
    bool free_positional = false;     // a positional that takes any text (files, commands)
};

// The root first, then every command below it, depth first.
std::vector<CompletionNode> completion_nodes(const CommandSpec& root);

// The options of a node that take a value, as the words that name them.
std::vector<std::string> value_option_names(const CompletionNode& node);

// A help or about text on one line.
std::string one_line(std::string_view text);

// Text inside single quotes: for bash and zsh ('\''), for fish (\' and \\),
// for elvish and PowerShell ('').
std::string quote_posix(std::string_view text);
std::string quote_fish(std::string_view text);
std::string quote_doubling(std::string_view text);

// Words joined by single spaces, for a word list passed as one argument.
std::string space_joined(const std::vector<std::string>& words);

// bash and zsh share the `case` syntax. The patterns that match "KEY:NAME"
// for each of `names`, joined by "|".
std::string posix_patterns(const std::string& key, const std::vector<std::string>& names);
// The `case` inside the loop over the typed words: a word that enters a
// subcommand moves `cmd` to its key; an option that takes a value sets `skip`.
void write_posix_walk(std::ostream& out, const std::vector<CompletionNode>& nodes);

std::string bash_completion_script(const std::vector<CompletionNode>& nodes);
std::string zsh_completion_script(const std::vector<CompletionNode>& nodes);
std::string fish_completion_script(const std::vector<CompletionNode>& nodes);
std::string elvish_completion_script(const std::vector<CompletionNode>& nodes);
std::string powershell_completion_script(const std::vector<CompletionNode>& nodes);

}  // namespace quarn
