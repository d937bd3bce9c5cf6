// Private to src/cli: turning a successful parse into the records of
// records.hpp. Each record reads its own fields through their identifiers
// (its `read`); the first missing value ends the conversion with the text
// that is then reported like a usage error. After a line read whole by the
// scan or by the argument parser none of these failures can happen; they
// guard the records against a grammar that disagrees with them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/grammar.hpp"
#include "cli/records.hpp"
#include "output/result.hpp"

namespace quarn {

template <class T>
using Converted = Result<T, std::string>;

// What the line gave one argument of one command: how often it was given and
// its values in command-line order (none for a flag).
struct GivenArg {
    std::size_t count = 0;
    std::vector<std::string> values;
    bool operator==(const GivenArg&) const = default;
};

// What the line gave one chosen command: an entry for each argument the
// command accepts (its own and the copies of the global arguments that reach
// it), in that order, by the argument's declaration in the grammar that was
// read (a global argument is one declaration at every level it reaches).
struct ReadCommand {
    std::string name;  // the command's own name, also when an alias was given
    std::vector<std::pair<const ArgSpec*, GivenArg>> args;

    const GivenArg* find(const ArgSpec* arg) const {
        for (const auto& [declared, given] : args) {
            if (declared == arg) return &given;
        }
        return nullptr;
    }
    GivenArg* find(const ArgSpec* arg) {
        return const_cast<GivenArg*>(std::as_const(*this).find(arg));
    }
    bool operator==(const ReadCommand&) const = default;
};

// The chosen commands, the root first, each one a subcommand of the one
// before. The scan of the line and the argument parser both give this, and
// the records are read from it.
using ReadLine = std::vector<ReadCommand>;

// One command's part of the line as read: the command, and below it the
// chain of subcommands chosen on the command line (where the copies of its
// global arguments may have been given).
class Matches {
public:
    // `trailing` holds the words that belong to the command's trailing
    // argument but were taken off the line before it was read.
    Matches(std::span<const ReadCommand> chain, const CommandSpec* spec,
            std::span<const std::string> trailing);

    const std::string& name() const { return m_chain.front().name; }
    const CommandSpec* spec() const { return m_spec; }
    std::optional<Matches> subcommand() const;

    // The values given for an argument, in command-line order, or none when
    // the command has no such argument.
    std::optional<std::vector<std::string>> values(std::string_view id) const;
    // How often the argument was given, counting its copies below.
    std::size_t occurrences(std::string_view id) const;

private:
    const GivenArg* given(std::size_t level, const ArgSpec* arg) const {
        return m_chain[level].find(arg);
    }

    std::span<const ReadCommand> m_chain;
    const CommandSpec* m_spec;
    std::span<const std::string> m_trailing;
};

Converted<Cli> cli_from_matches(const Matches& root);

}  // namespace quarn
