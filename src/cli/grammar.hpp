// The whole command line of quarn as plain data: each command declares its
// part next to its record (cli/commands_*.hpp), and the root gathers them in
// the order of `Commands`. The argument parser's tree is built from this
// declaration (command_tree.cpp), and so are the pieces that describe the
// command line without running the parser: the long help of `docs --full`
// and the shell completion scripts. Keeping the grammar in data of our own
// means those can never drift from what is parsed.
//
// Besides what is declared here, the parser adds to every command a short
// help flag `-h` and a long help flag `--help`, to the root a `--version`
// flag, and to every command that has subcommands a `help` subcommand
// (`k_help_command`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn {

inline constexpr std::string_view k_program_name = "quarn";
inline constexpr std::string_view k_program_version = "0.2.2";
inline constexpr std::string_view k_help_command = "help";

// What `--version` prints, without the line break: "quarn 0.2.2".
inline std::string program_version_text() {
    return std::string(k_program_name) + " " + std::string(k_program_version);
}

enum class ValueKind {
    flag,           // no value; false when absent
    text,           // one value (absent only when the argument has a default or is required)
    optional_text,  // one value or none
    i64,            // decimal, optional sign, signed 64-bit
    u64,            // decimal, optional "+", unsigned 64-bit
    list,           // zero or more values, in command-line order
    word_set,       // exactly one of `words`
};

using OptText = std::optional<std::string>;
using Texts = std::vector<std::string>;

// An argument as code names it: declared once, with the type of the record
// field it fills, so that the grammar derives its kind from that type and the
// record reader hands back exactly that type. A misspelt argument does not
// compile, nor does a field of the wrong type.
template <class T>
struct Arg {
    std::string_view id;  // also the record field's name
};

// A word_set argument fills an enumeration; next to each such enumeration
// stands `word_table(E)`, its words with their values, found by the type.
template <class T>
constexpr ValueKind value_kind_of() {
    if constexpr (std::is_same_v<T, bool>)
        return ValueKind::flag;
    else if constexpr (std::is_same_v<T, std::string>)
        return ValueKind::text;
    else if constexpr (std::is_same_v<T, OptText>)
        return ValueKind::optional_text;
    else if constexpr (std::is_same_v<T, std::int64_t> ||
                       std::is_same_v<T, std::optional<std::int64_t>>)
        return ValueKind::i64;
    else if constexpr (std::is_same_v<T, std::uint64_t> ||
                       std::is_same_v<T, std::optional<std::uint64_t>>)
        return ValueKind::u64;
    else if constexpr (std::is_same_v<T, Texts>)
        return ValueKind::list;
    else {
        static_assert(std::is_enum_v<T>, "no argument kind holds this field type");
        return ValueKind::word_set;
    }
}

struct ArgSpec {
    std::string id;  // also the record field's name
    ValueKind kind = ValueKind::flag;
    std::string long_name;   // without "--"; empty for a positional
    char short_name = 0;     // 0: none
    std::string value_name;  // printed as <VALUE_NAME>; empty for a flag
    std::string default_value;
    bool has_default = false;
    std::string help;
    bool global = false;      // accepted after every subcommand below its command
    bool required = false;    // for positionals
    bool repeatable = false;  // each occurrence adds one value
    // Once the first value is taken, every later word belongs to it, and a
    // word that begins with '-' but names no option starts it.
    bool trailing = false;
    std::vector<std::string> conflicts;  // ids that may not be given with this one
    std::vector<std::string> words;      // the accepted words of a word_set

    bool positional() const { return long_name.empty() && short_name == 0; }
    // What the argument answers to on the line: "--since", or a positional's
    // id. Unique among the arguments one command accepts, where a global
    // argument's id may also name a positional of the command's own.
    std::string line_name() const { return positional() ? id : "--" + long_name; }
    bool takes_value() const { return kind != ValueKind::flag; }

    ArgSpec with_short(char name) const;
    ArgSpec with_long(std::string name) const;
    ArgSpec with_value_name(std::string name) const;
    ArgSpec with_default(std::string text) const;
    ArgSpec as_global() const;
    ArgSpec as_required() const;
    ArgSpec as_repeatable() const;
    ArgSpec as_trailing() const;
    template <class... T>
    ArgSpec conflicting_with(Arg<T>... others) const {
        return conflicting_with_ids({std::string(others.id)...});
    }
    ArgSpec conflicting_with_ids(std::vector<std::string> ids) const;
};

struct CommandSpec {
    std::string name;
    std::string about;
    std::string long_about;  // shown by `--help` instead of `about` when set
    bool hidden = false;
    std::vector<std::string> aliases;  // accepted, never listed
    bool subcommand_required = false;
    std::vector<ArgSpec> args;
    std::vector<CommandSpec> subcommands;
    // Set while the command is only its name and aliases: builds the whole
    // command (see `complete_command`).
    CommandSpec (*build)() = nullptr;

    const ArgSpec* find_arg(std::string_view id) const;
    const CommandSpec* find_subcommand(std::string_view word) const;  // by name or alias
    CommandSpec* find_subcommand(std::string_view word);
};

namespace detail {
ArgSpec flag_spec(std::string_view id, std::string help);
ArgSpec option_spec(std::string_view id, ValueKind kind, std::string help);
ArgSpec positional_spec(std::string_view id, ValueKind kind, std::string help);

// A word_set argument accepts the words of its enumeration's table.
template <class T>
ArgSpec with_words_of(ArgSpec spec) {
    if constexpr (std::is_enum_v<T>) {
        for (const auto& [word, value] : word_table(T{})) spec.words.emplace_back(word);
    }
    return spec;
}
}  // namespace detail

// Option and positional constructors; the long name and value name follow
// the id (`no_follow` is `--no-follow <NO_FOLLOW>`) unless changed after.
template <class T>
ArgSpec flag(Arg<T> arg, std::string help = {}) {
    static_assert(std::is_same_v<T, bool>, "a flag fills a bool");
    return detail::flag_spec(arg.id, std::move(help));
}
template <class T>
ArgSpec option(Arg<T> arg, std::string help = {}) {
    static_assert(value_kind_of<T>() != ValueKind::flag, "an option takes a value: use flag()");
    return detail::with_words_of<T>(
        detail::option_spec(arg.id, value_kind_of<T>(), std::move(help)));
}
template <class T>
ArgSpec positional(Arg<T> arg, std::string help = {}) {
    static_assert(value_kind_of<T>() != ValueKind::flag, "a positional takes a value");
    return detail::with_words_of<T>(
        detail::positional_spec(arg.id, value_kind_of<T>(), std::move(help)));
}

// A command with its arguments; a parent that needs one of its subcommands.
CommandSpec command_spec(std::string_view name, std::string about, std::vector<ArgSpec> args = {});
CommandSpec parent_spec(std::string_view name, std::string about,
                        std::vector<CommandSpec> subcommands);

// Arguments of a grammar, by address: valid while that grammar lives.
using ArgRefs = std::vector<const ArgSpec*>;

// The arguments one command accepts (its own, then the global arguments of
// its ancestors that reach it: all of them except those whose id the command
// reuses for an argument of its own, as `projects use <PROJECT>` takes no
// `--project`), and those it hands down to its subcommands (what reached it,
// then its own global arguments).
struct CommandArgs {
    ArgRefs accepted;
    ArgRefs below;
};
CommandArgs command_args(const CommandSpec& spec, const ArgRefs& from_above);

// Decimal integers, as the command line takes them: an optional sign ("-"
// only for signed), then digits, nothing else, within range.
std::optional<std::int64_t> parse_decimal_i64(std::string_view text);
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

// The root command `quarn` with its four global options and every command,
// in the order of `Commands`. Built fresh on every call.
CommandSpec quarn_grammar();

// The same root, but each command only its name and aliases until
// `complete_command` builds it: a line enters one command, and building all
// the others would cost more than the rest of a command that makes no
// request.
CommandSpec quarn_grammar_outline();
void complete_command(CommandSpec& spec);
void complete_grammar(CommandSpec& root);

}  // namespace quarn
