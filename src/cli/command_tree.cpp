#include "cli/command_tree.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>

// The library's headers include <iostream>. With GCC's C++ runtime before
// version 13, that header leaves a static initialiser in every file that
// includes it, and the first to run builds the eight standard stream objects
// and the whole C++ locale before main: a fifth of the instructions of
// `quarn --version`. quarn writes through C stdio and reads standard input
// from its descriptor, and the library touches the standard streams only in
// functions quarn never calls (its own exit printer, warnings for retired
// options, timers). So here the header's declarations are made without its
// initialiser. The test Executable.StartsWithoutTheStandardStreams fails if
// anything links the streams back in.
#include <version>

#if defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE < 13 && !defined(_GLIBCXX_IOSTREAM)
#include <istream>
#include <ostream>
// Keeps <iostream> from being read again, with what it declares.
#define _GLIBCXX_IOSTREAM 1
namespace std {
extern istream cin;
extern ostream cout;
extern ostream cerr;
extern ostream clog;
}  // namespace std
#endif

#include <CLI/CLI.hpp>

#include "cli/parse.hpp"

namespace quarn {

namespace {

struct TreeShape {
    TreeFill fill = TreeFill::on_demand;
    std::span<const CommandSpec* const> path;  // for chosen_path
};

constexpr std::string_view k_help_command_about =
    "Print this message or the help of the given subcommand(s)";

// The parser's own help layout, except that aliases stay unlisted (they are
// accepted, never advertised) and that the options one option excludes are
// listed in the order the command declares them: the parser keeps them in a
// set ordered by address, so its order changed with the history of the heap,
// and the help of one command could differ between two runs.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override {
        m_shown = app;
        return CLI::Formatter::make_help(app, std::move(name), mode);
    }
    std::string make_option_opts(const CLI::Option* option) const override {
        std::string text = CLI::Formatter::make_option_opts(option);
        const std::set<CLI::Option*>& excluded = option->get_excludes();
        const std::string label = " " + get_label("Excludes") + ":";
        const std::size_t at = text.rfind(label);
        if (excluded.empty() || m_shown == nullptr || at == std::string::npos) return text;
        std::string names;
        std::size_t found = 0;
        for (const CLI::Option* other : m_shown->get_options()) {
            if (std::find(excluded.begin(), excluded.end(), other) == excluded.end()) continue;
            names += " " + other->get_name();
            ++found;
        }
        if (found != excluded.size()) return text;
        return text.substr(0, at + label.size()) + names;
    }
    std::string make_subcommand(const CLI::App* sub) const override {
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_name(), sub->get_description(), get_column_width());
        return out.str();
    }
    std::string make_expanded(const CLI::App* sub) const override {
        std::string text = CLI::Formatter::make_expanded(sub);
        const std::string shown = sub->get_display_name(true);
        if (text.starts_with(shown)) text.replace(0, shown.size(), sub->get_name());
        return text;
    }

private:
    mutable const CLI::App* m_shown = nullptr;  // the command whose help is being made
};

std::string parser_names(const ArgSpec& arg) {
    if (arg.positional()) return arg.id;
    std::string names;
    if (arg.short_name != 0) names = std::string("-") + arg.short_name + ",";
    return names + "--" + arg.long_name;
}

// Integers are taken as text and checked here, so that only plain decimal
// digits pass (no "0x10", "1e3" or "1.5", which the parser's own number
// reading would accept or round).
CLI::Validator integer_validator(ValueKind kind) {
    const bool is_signed = kind == ValueKind::i64;
    return CLI::Validator(
        [is_signed](std::string& value) -> std::string {
            const bool ok = is_signed ? parse_decimal_i64(value).has_value()
                                      : parse_decimal_u64(value).has_value();
            if (ok) return {};
            return "invalid value '" + value + "': expected a decimal " +
                   (is_signed ? "signed" : "unsigned") + " 64-bit integer";
        },
        "");
}

// A positional list takes each word as one value, whatever it looks like.
// The parser hands a positional further words only while it still expects
// values or while it allows extra ones, and one that allows extra values
// reads a word "[a,b]" as the values "a" and "b" (and "[]" as none). So a
// list is declared as one value made of up to this many words: the parser
// keeps expecting words and splits none, and its help, which never shows a
// value's size, stays as it was. A `--` after the first word ends the
// options, as it does before it, not the command. One less than the parser's
// own "unbounded", which would have it insert separators between values.
constexpr int k_most_list_words = CLI::detail::expected_max_vector_size - 1;

void take_each_word_whole(CLI::Option& list) {
    list.type_size(k_most_list_words, k_most_list_words);
}

void add_argument(CLI::App& app, const ArgSpec& arg) {
    // Repeats are judged after the parse, across a command and the copies
    // of its global arguments below it, so the parser keeps every value.
    if (arg.kind == ValueKind::flag) {
        app.add_flag(parser_names(arg), arg.help)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        return;
    }
    CLI::Option* option = app.add_option(parser_names(arg), arg.help);
    option->type_name("<" + arg.value_name + ">");
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    if (arg.has_default) option->default_str(arg.default_value);
    if (arg.required) option->required();
    if (arg.positional() && arg.kind == ValueKind::list) take_each_word_whole(*option);
    if (arg.kind == ValueKind::i64 || arg.kind == ValueKind::u64) {
        option->check(integer_validator(arg.kind));
    }
    if (arg.kind == ValueKind::word_set) option->check(CLI::IsMember(arg.words));
}

void add_conflicts(CLI::App& app, const CommandSpec& spec) {
    for (const auto& arg : spec.args) {
        for (const auto& other_id : arg.conflicts) {
            const ArgSpec* other = spec.find_arg(other_id);
            if (other == nullptr) continue;
            app.get_option(arg.line_name())->excludes(app.get_option(other->line_name()));
        }
    }
}

void add_help_command(CLI::App& app) {
    CLI::App* help =
        app.add_subcommand(std::string(k_help_command), std::string(k_help_command_about));
    help->add_option("command", "The subcommand whose help to print")
        ->type_name("<COMMAND>")
        ->expected(-1);
}

// What a command shows of itself in its parent's help and how it is found:
// all that an untouched command needs.
void describe_command(CLI::App& app, const CommandSpec& spec) {
    if (spec.hidden) app.group("");
    for (const auto& alias : spec.aliases) app.alias(alias);
}

void require_subcommand(CLI::App& app, const CommandSpec& spec) {
    if (spec.subcommand_required) {
        app.require_subcommand(1);
    } else {
        app.require_subcommand(0, 1);
    }
}

void fill_command(CLI::App& app, const CommandSpec& spec, const ArgRefs& from_above,
                  TreeShape shape) {
    const TreeFill fill = shape.fill;
    CommandArgs args = command_args(spec, from_above);
    for (const ArgSpec* arg : args.accepted) add_argument(app, *arg);
    add_conflicts(app, spec);

    if (spec.subcommands.empty()) return;
    auto below = std::make_shared<const ArgRefs>(std::move(args.below));
    if (fill == TreeFill::chosen_path) {
        if (!shape.path.empty()) {
            const CommandSpec& sub_spec = *shape.path.front();
            CLI::App* sub = app.add_subcommand(sub_spec.name, sub_spec.about);
            describe_command(*sub, sub_spec);
            fill_command(*sub, sub_spec, *below, {fill, shape.path.subspan(1)});
        }
        require_subcommand(app, spec);
        return;
    }
    for (const auto& sub_spec : spec.subcommands) {
        CLI::App* sub = app.add_subcommand(sub_spec.name, sub_spec.about);
        describe_command(*sub, sub_spec);
        // Called as the parser enters the command, before it reads any word
        // of it.
        sub->preparse_callback([sub, &sub_spec, below, fill](std::size_t) {
            fill_command(*sub, sub_spec, *below, {fill, {}});
        });
    }
    add_help_command(app);
    require_subcommand(app, spec);
}

std::unique_ptr<CLI::App> build_root(const CommandSpec& grammar, TreeShape shape) {
    auto root = std::make_unique<CLI::App>(grammar.about, grammar.name);
    root->formatter(std::make_shared<HelpFormatter>());
    root->set_version_flag("--version", program_version_text(), "Print version");
    fill_command(*root, grammar, {}, shape);
    return root;
}

// What the parse chose, as plain data: for each chosen command, each
// argument it accepts with its count and values.
ReadLine read_back(const CLI::App& root, const CommandSpec& grammar) {
    ReadLine line;
    const CLI::App* app = &root;
    const CommandSpec* spec = &grammar;
    ArgRefs from_above;
    for (;;) {
        CommandArgs args = command_args(*spec, from_above);
        ReadCommand& command = line.emplace_back();
        command.name = spec->name;
        for (const ArgSpec* arg : args.accepted) {
            const CLI::Option* option = app->get_option_no_throw(arg->line_name());
            if (option == nullptr) continue;
            GivenArg& given = command.args.emplace_back(arg, GivenArg{}).second;
            given.count = option->count();
            if (arg->takes_value()) given.values = option->results();
        }
        if (app->get_subcommands().empty()) return line;
        app = app->get_subcommands().front();
        spec = spec->find_subcommand(app->get_name());
        if (spec == nullptr) {  // the help subcommand, which no record reads
            line.push_back({.name = app->get_name(), .args = {}});
            return line;
        }
        from_above = std::move(args.below);
    }
}

// The help of the deepest chosen command; its long about replaces the about
// when the long form (`--help`) was asked for.
std::string render_help(CLI::App& root, const CommandSpec& grammar, bool long_form) {
    CLI::App* app = &root;
    const CommandSpec* spec = &grammar;
    while (!app->get_subcommands().empty()) {
        app = app->get_subcommands().front();
        spec = spec != nullptr ? spec->find_subcommand(app->get_name()) : nullptr;
    }
    if (long_form && spec != nullptr && !spec->long_about.empty()) {
        app->description(spec->long_about);
    }
    return root.help();
}

}  // namespace

LibraryOutcome parse_with_library(const CommandSpec& grammar, const LibraryParse& parse) {
    std::unique_ptr<CLI::App> root = build_root(grammar, {parse.fill, parse.path});
    root->name(parse.program);
    std::vector<std::string> reversed(parse.words.rbegin(), parse.words.rend());
    try {
        root->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return PrintedHelp{render_help(*root, grammar, parse.long_help)};
    } catch (const CLI::CallForAllHelp&) {
        return PrintedHelp{render_help(*root, grammar, true)};
    } catch (const CLI::CallForVersion& version) {
        return PrintedHelp{std::string(version.what()) + "\n"};
    } catch (const CLI::ParseError& error) {
        return LibraryUsageError{error.what()};
    }
    return read_back(*root, grammar);
}

}  // namespace quarn
