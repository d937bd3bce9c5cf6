// Private to src/cli: turning a successful parse into the records of
// records.hpp. Each record reads its own fields through their identifiers
// (its `read`); the first missing value ends the conversion with the text
// that is then reported like a usage error. After a parse of the tree that
// command_tree.cpp builds none of these failures can happen; they guard the
// records against a grammar that disagrees with them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/grammar.hpp"
#include "cli/records.hpp"
#include "output/result.hpp"

namespace CLI {
class App;
}  // namespace CLI

namespace quarn {

template <class T>
using Converted = Result<T, std::string>;

// One command's part of the parse result: the command, and below it the
// chain of subcommands chosen on the command line (where the copies of its
// global arguments may have been given).
class Matches {
public:
    // `trailing` holds the words that belong to the command's trailing
    // argument but were taken off the line before the parser saw it.
    Matches(std::vector<CLI::App*> chain, const CommandSpec* spec,
            std::vector<std::string> trailing);

    std::string name() const;
    const CommandSpec* spec() const { return m_spec; }
    std::optional<Matches> subcommand() const;

    // The values given for an argument, in command-line order, or none when
    // the tree has no such argument at this command.
    std::optional<std::vector<std::string>> values(std::string_view id) const;
    // How often the argument was given, counting its copies below.
    std::size_t occurrences(std::string_view id) const;

private:
    std::vector<CLI::App*> m_chain;
    const CommandSpec* m_spec;
    std::vector<std::string> m_trailing;
};

// The chain from the root parse result down to the deepest chosen command.
Matches root_matches(CLI::App& root, const CommandSpec& grammar, std::vector<std::string> trailing);

Converted<Cli> cli_from_matches(const Matches& root);

}  // namespace quarn
