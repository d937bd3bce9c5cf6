// What every command's declaration is made of. A command is one record
// (its parsed arguments, field by field) that also carries:
//   - `k_name` (and `k_alias` where it has one): the word that enters it;
//   - `grammar()`: its `CommandSpec`, built only when a line enters it;
//   - `read(r)`: the record built from the parse, each field read through
//     its `Arg` identifier, with designated initialisers;
//   - `k_flow`: the flow it runs, declared just before the record and
//     defined in the flow's own file; every flow takes the same arguments
//     in the same order, `(const Cli&, const Record&, const RunCtx&)`.
// A command with subcommands holds a variant of its subcommands' records,
// declared the same way (without a flow of their own); its reader takes the
// chosen one with `r.get(k_subcommand<Variant>)`.
//
// The list of commands is the `Commands` variant (records.hpp); the names,
// the root of the grammar, the reading of the parse and the dispatch are
// derived from its alternatives.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli/grammar.hpp"
#include "output/result.hpp"

namespace quarn {

struct Cli;
struct RunCtx;

// A command's flow: the whole command line, the command's own record, and
// the run's context. Only the credential helper's flow returns an exit code
// of its own.
template <class Record, class Outcome = Result<Unit>>
using Flow = Outcome (*)(const Cli&, const Record&, const RunCtx&);

// A finished command. Every flow ends with 0 once it has printed its output;
// only the credential helper chooses its own exit code, which bypasses the
// envelope and the error report.
struct Finished {
    int code = 0;
};

// The subcommand chosen among the alternatives of `V` (a variant of
// subcommand records), or among those of `V` in an optional when the command
// may also stand alone.
template <class V>
struct Subcommand {};
template <class V>
inline constexpr Subcommand<V> k_subcommand{};

// The argument identifiers that commands of several areas share.
namespace arg {
inline constexpr Arg<OptText> k_image{"image"};
inline constexpr Arg<bool> k_detach{"detach"};
inline constexpr Arg<bool> k_follow{"follow"};
inline constexpr Arg<bool> k_yes{"yes"};
}  // namespace arg

template <class R>
constexpr std::string_view alias_of() {
    if constexpr (requires { R::k_alias; }) {
        return R::k_alias;
    } else {
        return {};
    }
}

// What is derived from a variant of command records: their names in order,
// and the grammar of each (for a command's subcommands, built with it).
template <class V>
struct Alternatives;
template <class... R>
struct Alternatives<std::variant<R...>> {
    static constexpr std::array<std::string_view, sizeof...(R)> k_names{R::k_name...};
    static std::vector<CommandSpec> grammars() { return {R::grammar()...}; }
    // Whether `word` names one of them.
    static constexpr bool has(std::string_view word) {
        for (std::string_view name : k_names) {
            if (name == word) return true;
        }
        return false;
    }
};

}  // namespace quarn
