/*
 * Builds the CommandSpec tree the parser reads, plus the builders the records' grammar() functions
 * use to declare arguments. The root carries its four global options and one outline per
 * alternative of Commands; each outline holds only a name, an alias and a pointer to that record's
 * grammar(). complete_command swaps an outline for its full spec, and quarn_grammar does this for
 * every top-level command. The ArgSpec builders return modified copies so declarations can chain,
 * command_args works out what each level accepts and passes down, and the decimal parsers check
 * number text for the records.
 */
#include "cli/grammar.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <type_traits>
#include <utility>
#include <variant>

#include "cli/records.hpp"

namespace quarn {

namespace {

// Used for value names, e.g. "failover_after" becomes "FAILOVER_AFTER". Each byte goes through
// unsigned char so that std::toupper stays defined for bytes above 127.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Used for long names, e.g. "auto_failover" becomes "auto-failover".
std::string hyphenated(std::string text) {
    std::replace(text.begin(), text.end(), '_', '-');
    return text;
}

// The root with its four global options; each command only its name and
// alias, with the builder of the rest (see `complete_command`).
template <class... R>
std::vector<CommandSpec> command_outlines(std::type_identity<std::variant<R...>>) {
    // One default-constructed spec per alternative, filled in place below.
    std::vector<CommandSpec> outlines(sizeof...(R));
    auto outline = [](CommandSpec& spec, std::string_view name, std::string_view alias,
                      CommandSpec (*build)()) {
        spec.name = std::string(name);
        if (!alias.empty()) spec.aliases.emplace_back(alias);
        spec.build = build;
    };
    // The fold over the comma operator evaluates left to right, so `at++` gives the i-th
    // alternative the i-th slot, keeping the variant's order.
    std::size_t at = 0;
    (outline(outlines[at++], R::k_name, alias_of<R>(), &R::grammar), ...);
    return outlines;
}

// Only the root is built in full here; its commands stay outlines until complete_command runs on
// them.
CommandSpec root_outline() {
    CommandSpec root = command_spec(
        k_program_name, "The quarn CLI — deploy apps and operate the fleet (ADR-0042)",
        {
            flag(arg::k_json,
                 "Machine output: one JSON envelope (streams are NDJSON). Branch on the exit code")
                .as_global(),
            option(arg::k_api, "Override the API base (else $QUARN_API, else the compiled default)")
                .as_global(),
            option(arg::k_project,
                   "Override the project (else app.toml's `project`, else the saved context)")
                .as_global(),
            option(arg::k_app, "Override the app name (else app.toml's `app`)")
                .with_short('a')
                .as_global(),
        });
    // A line naming no command at all is then an error.
    root.subcommand_required = true;
    root.subcommands = command_outlines(std::type_identity<Commands>{});
    return root;
}

}  // namespace

// Each with_ and as_ builder changes a copy and leaves *this untouched, which is what lets a
// declaration chain, as in option(...).with_short('a').as_global().
ArgSpec ArgSpec::with_short(char name) const {
    ArgSpec copy = *this;
    copy.short_name = name;
    return copy;
}
ArgSpec ArgSpec::with_long(std::string name) const {
    ArgSpec copy = *this;
    copy.long_name = std::move(name);
    return copy;
}
ArgSpec ArgSpec::with_value_name(std::string name) const {
    ArgSpec copy = *this;
    copy.value_name = std::move(name);
    return copy;
}
// has_default is set as well; Matches::values supplies default_value when the line gives nothing
// for the argument.
ArgSpec ArgSpec::with_default(std::string text) const {
    ArgSpec copy = *this;
    copy.default_value = std::move(text);
    copy.has_default = true;
    return copy;
}
// command_args passes a global argument down to every subcommand below, and Matches::values
// gathers its values from each of those levels.
ArgSpec ArgSpec::as_global() const {
    ArgSpec copy = *this;
    copy.global = true;
    return copy;
}
ArgSpec ArgSpec::as_required() const {
    ArgSpec copy = *this;
    copy.required = true;
    return copy;
}
ArgSpec ArgSpec::as_repeatable() const {
    ArgSpec copy = *this;
    copy.repeatable = true;
    return copy;
}
ArgSpec ArgSpec::as_trailing() const {
    ArgSpec copy = *this;
    copy.trailing = true;
    return copy;
}
// This replaces any earlier list of ids rather than adding to it.
ArgSpec ArgSpec::conflicting_with_ids(std::vector<std::string> ids) const {
    ArgSpec copy = *this;
    copy.conflicts = std::move(ids);
    return copy;
}

// A linear search that returns the first argument with this id, or nullptr.
const ArgSpec* CommandSpec::find_arg(std::string_view id) const {
    for (const auto& arg : args) {
        if (arg.id == id) return &arg;
    }
    return nullptr;
}

// The non-const overload reuses the const search and casts the constness away on its result.
CommandSpec* CommandSpec::find_subcommand(std::string_view word) {
    return const_cast<CommandSpec*>(std::as_const(*this).find_subcommand(word));
}

// Subcommands are tried in declaration order, each by its name and then its aliases, so "db" finds
// pg through the alias its outline kept.
const CommandSpec* CommandSpec::find_subcommand(std::string_view word) const {
    for (const auto& sub : subcommands) {
        if (sub.name == word) return &sub;
        for (const auto& alias : sub.aliases) {
            if (alias == word) return &sub;
        }
    }
    return nullptr;
}

// The spec has no subcommands, and subcommand_required keeps its default.
CommandSpec command_spec(std::string_view name, std::string about, std::vector<ArgSpec> args) {
    CommandSpec spec;
    spec.name = std::string(name);
    spec.about = std::move(about);
    spec.args = std::move(args);
    return spec;
}

// The parent's about text and arguments come from command_spec; only the subcommand list and the
// requirement are added here.
CommandSpec parent_spec(std::string_view name, std::string about,
                        std::vector<CommandSpec> subcommands) {
    CommandSpec spec = command_spec(name, std::move(about));
    spec.subcommand_required = true;
    spec.subcommands = std::move(subcommands);
    return spec;
}

namespace detail {

// A flag gets only a long name and no value name; Matches::values reports each level where it was
// given as one "true".
ArgSpec flag_spec(std::string_view id, std::string help) {
    ArgSpec arg;
    arg.long_name = hyphenated(std::string(id));
    arg.id = std::string(id);
    arg.kind = ValueKind::flag;
    arg.help = std::move(help);
    return arg;
}

// An option gets both a hyphenated long name and an upper-case value name derived from its id.
ArgSpec option_spec(std::string_view id, ValueKind kind, std::string help) {
    ArgSpec arg;
    arg.long_name = hyphenated(std::string(id));
    arg.value_name = upper(std::string(id));
    arg.id = std::string(id);
    arg.kind = kind;
    arg.help = std::move(help);
    return arg;
}

// A positional gets a value name but no long name.
ArgSpec positional_spec(std::string_view id, ValueKind kind, std::string help) {
    ArgSpec arg;
    arg.value_name = upper(std::string(id));
    arg.id = std::string(id);
    arg.kind = kind;
    arg.help = std::move(help);
    return arg;
}

}  // namespace detail

// Own arguments come first, then inherited ones whose id is not taken here. Example: with json and
// api from above, and own api plus a global verbose, accepted becomes api, verbose, json, and
// below becomes json, verbose. The inherited api is shadowed here and, because the own api is not
// global, nothing named api goes further down.
CommandArgs command_args(const CommandSpec& spec, const ArgRefs& from_above) {
    CommandArgs args;
    for (const auto& arg : spec.args) args.accepted.push_back(&arg);
    for (const ArgSpec* arg : from_above) {
        if (spec.find_arg(arg->id) != nullptr) continue;
        args.accepted.push_back(arg);
        args.below.push_back(arg);
    }
    for (const auto& arg : spec.args) {
        if (arg.global) args.below.push_back(&arg);
    }
    return args;
}

// At most one sign is allowed: "+-5" leaves "-5" for the digit check and is rejected. from_chars
// handles the '-' and rejects overflow and trailing text, e.g. "12a".
std::optional<std::int64_t> parse_decimal_i64(std::string_view text) {
    const bool plus = text.starts_with('+');
    if (plus) text.remove_prefix(1);
    const bool minus = !plus && text.starts_with('-');
    const std::string_view digits = minus ? text.substr(1) : text;
    if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits.front()))) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Any '-' is rejected before from_chars, so "-1" returns nothing instead of wrapping.
// "18446744073709551616" fails as out of range.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An outline without a builder is left as it is. The outline's aliases overwrite the built spec's,
// so the alias given in command_outlines survives the swap.
void complete_command(CommandSpec& spec) {
    if (spec.build == nullptr) return;
    CommandSpec built = spec.build();
    built.aliases = std::move(spec.aliases);
    spec = std::move(built);
}

// Only the root's direct commands are completed, because deeper subcommands are already built
// inside their parents' grammar() through Alternatives::grammars().
void complete_grammar(CommandSpec& root) {
    for (auto& sub : root.subcommands) complete_command(sub);
}

// The result holds only the outlines, without building any command's own grammar.
CommandSpec quarn_grammar_outline() { return root_outline(); }

CommandSpec quarn_grammar() {
    CommandSpec root = root_outline();
    complete_grammar(root);
    return root;
}

}  // namespace quarn
