// A light scan walks the grammar over the words first, for the rules of our
// command line that the argument parser does not know:
// - `run` takes everything from its first command word on as that command,
//   whatever it looks like (the parser would keep reading options);
// - a value that begins with '-' must be joined to its option with '='
//   (`--to=-1`), and a flag takes no value at all;
// - `--option=` is the empty value (the parser would take the next word);
// - a command that needs a subcommand, given with nothing after it, shows its
//   help as a usage error; `help <command>...` shows that command's help.
// The scan also notes what each word gives which argument. When it reads the
// whole line and meets nothing that the parser would refuse or read in its
// own way (a value that does not check, a missing or extra positional,
// conflicting options of one command, `--version`, help, `++` below the
// root), its reading is the parse and the parser's tree is never built: that
// is most lines a script or a person types, and building the tree cost more
// than the rest of a command that makes no request. A line of command names
// and flags alone that asks for help or the version gets the parser's answer
// as the build wrote it down (docs/reference_texts.hpp). Every other line
// goes to the parser, whose help and messages it keeps; a test and a fuzz
// target keep both readings, and both answers, equal on every line the scan
// reads whole.
// After either, a second check counts each argument across a command and
// the copies of its global arguments below it: a repeat or a conflict can
// span both levels.
#include "cli/parse.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <span>

#include "cli/command_tree.hpp"
#include "cli/convert.hpp"
#include "cli/grammar.hpp"
#include "docs/reference_texts.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

constexpr int k_exit_usage = 2;

struct Scan {
    std::vector<std::string> words;         // the line, `--option=` written as two words
    std::vector<std::string> parser_words;  // what the parser gets
    std::vector<std::string> trailing;      // the words of a trailing argument
    bool bare_parent = false;               // a command needing a subcommand ends the line
    bool long_help = false;
    bool help = false;                     // a help flag or the help command, long or short
    bool version = false;                  // `--version`, at the root
    bool plain = true;                     // only command names and flags, no other word
    bool read_whole = false;               // every word was judged, none left to the parser
    std::vector<const CommandSpec*> path;  // the commands entered, below the root
    std::optional<std::string> error;
    // The scan's reading of a line read whole, when it is the parse.
    std::optional<ReadLine> reading;
};

// The arguments one command accepts (its own and the global ones that reach
// it), and what the line gave each of them so far.
struct Level {
    CommandSpec* spec = nullptr;
    CommandArgs args;
    bool root = false;
    ReadCommand read;
    std::vector<std::string> positional_words;
};

Level make_level(CommandSpec& spec, const ArgRefs& from_above, bool root) {
    Level level;
    level.spec = &spec;
    level.args = command_args(spec, from_above);
    level.root = root;
    level.read.name = spec.name;
    for (const ArgSpec* arg : level.args.accepted) level.read.args.emplace_back(arg, GivenArg{});
    return level;
}

const ArgSpec* find_long(const Level& level, std::string_view name) {
    for (const ArgSpec* arg : level.args.accepted) {
        if (!arg->positional() && arg->long_name == name) return arg;
    }
    return nullptr;
}

const ArgSpec* find_short(const Level& level, char name) {
    for (const ArgSpec* arg : level.args.accepted) {
        if (arg->short_name == name) return arg;
    }
    return nullptr;
}

enum class OptionShape { unknown, flag, value };

OptionShape shape_of(const ArgSpec* arg) {
    if (arg == nullptr) return OptionShape::unknown;
    return arg->takes_value() ? OptionShape::value : OptionShape::flag;
}

OptionShape long_option(const Level& level, std::string_view name) {
    if (name == "help" || (level.root && name == "version")) return OptionShape::flag;
    return shape_of(find_long(level, name));
}

OptionShape short_option(const Level& level, char name) {
    if (name == 'h') return OptionShape::flag;
    return shape_of(find_short(level, name));
}

bool has_trailing(const Level& level) {
    return std::any_of(level.spec->args.begin(), level.spec->args.end(),
                       [](const ArgSpec& arg) { return arg.trailing; });
}

bool looks_like_option(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

std::string needs_value(std::string_view option) {
    return "option '" + std::string(option) + "' needs a value (write " + std::string(option) +
           "=<value> for a value that begins with '-')";
}

std::string unrecognized_subcommand(std::string_view word) {
    return "unrecognized subcommand '" + std::string(word) + "'";
}

bool value_checks(const ArgSpec& arg, const std::string& value) {
    switch (arg.kind) {
        case ValueKind::i64:
            return parse_decimal_i64(value).has_value();
        case ValueKind::u64:
            return parse_decimal_u64(value).has_value();
        case ValueKind::word_set:
            return std::find(arg.words.begin(), arg.words.end(), value) != arg.words.end();
        default:
            return true;
    }
}

// A list positional takes every word left, so one before another
// positional would leave that one to the parser's own sharing.
bool positionals_share_plainly(const CommandSpec& spec) {
    bool list_seen = false;
    for (const auto& arg : spec.args) {
        if (!arg.positional() || arg.trailing) continue;
        if (list_seen) return false;
        list_seen = arg.kind == ValueKind::list;
    }
    return true;
}

// Whether the parser would take this command's part of the line as the scan
// read it, without an error: every value checks, every required argument is
// given, and no two arguments that exclude each other are.
bool parser_would_accept(const Level& level) {
    const CommandSpec& spec = *level.spec;
    if (!positionals_share_plainly(spec)) return false;
    auto given = [&](const ArgSpec& arg) { return level.read.find(&arg); };
    for (const ArgSpec* arg : level.args.accepted) {
        const GivenArg* at = given(*arg);
        if (at == nullptr) return false;
        if (arg->required && (at->count == 0 || arg->trailing)) return false;
        for (const auto& value : at->values) {
            if (!value_checks(*arg, value)) return false;
        }
    }
    for (const auto& arg : spec.args) {
        for (const auto& other_id : arg.conflicts) {
            const ArgSpec* excluded = spec.find_arg(other_id);
            if (excluded == nullptr) continue;
            const GivenArg* mine = given(arg);
            const GivenArg* other = given(*excluded);
            if (mine && other && mine->count > 0 && other->count > 0) return false;
        }
    }
    return true;
}

class Scanner {
public:
    // Builds each command of `grammar` that the line enters.
    Scanner(CommandSpec& grammar, std::vector<std::string> words)
        : m_words(std::move(words)), m_level(make_level(grammar, {}, true)) {}

    Scan run() {
        // No words at all name the root alone, which needs a command.
        if (m_words.empty() && m_level.spec->subcommand_required) m_scan.bare_parent = true;
        while (m_at < m_words.size() && !m_stopped && !m_scan.error) step();
        if (!m_stopped) {
            m_scan.parser_words = m_words;
            m_scan.read_whole = true;
        }
        if (m_scan.read_whole && !m_scan.help && !m_scan.error) settle_reading();
        m_scan.words = std::move(m_words);
        return std::move(m_scan);
    }

private:
    void step() {
        const std::string& word = m_words[m_at];
        if (word == "--") {
            m_scan.plain = false;
            if (has_trailing(m_level)) {
                cut(m_at, 1);
                m_scan.read_whole = true;
            }
            stop();
        } else if (word.size() > 2 && word.starts_with("--")) {
            long_word(word);
        } else if (looks_like_option(word) &&
                   !(std::isdigit(static_cast<unsigned char>(word[1])) &&
                     short_option(m_level, word[1]) == OptionShape::unknown)) {
            short_word(word);
        } else {
            plain_word(word);
        }
    }

    void long_word(const std::string& word) {
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(2, equals == std::string::npos ? equals : equals - 2);
        const ArgSpec* arg = find_long(m_level, name);
        switch (long_option(m_level, name)) {
            case OptionShape::unknown:
                unknown_option();
                return;
            case OptionShape::flag:
                if (name == "help") {
                    m_scan.long_help = true;
                    m_scan.help = true;
                }
                if (name == "version" && arg == nullptr) m_scan.version = true;
                // Help and `--version` are answered, by the parser or its texts.
                if (arg == nullptr) m_doubt = true;
                if (equals != std::string::npos) {
                    m_scan.error = "option '--" + name + "' takes no value";
                    return;
                }
                give(arg, std::nullopt);
                ++m_at;
                return;
            case OptionShape::value:
                if (equals + 1 == word.size()) {
                    give(arg, std::string{});
                    split_empty_value("--" + name);
                    return;
                }
                if (equals != std::string::npos) {
                    give(arg, word.substr(equals + 1));
                    ++m_at;
                    return;
                }
                take_separate_value(arg, "--" + name);
                return;
        }
    }

    // "-fq text": flags may share one word, and the first option that takes a
    // value takes the rest of the word or else the next word.
    void short_word(const std::string& word) {
        for (std::size_t i = 1; i < word.size(); ++i) {
            const ArgSpec* arg = find_short(m_level, word[i]);
            switch (short_option(m_level, word[i])) {
                case OptionShape::unknown:
                    if (i == 1) {
                        unknown_option();
                    } else {
                        stop();  // the parser names what it does not know
                    }
                    return;
                case OptionShape::flag:
                    if (word[i] == 'h') m_scan.help = true;
                    give(arg, std::nullopt);
                    continue;
                case OptionShape::value:
                    if (i + 1 < word.size()) {
                        give(arg, word.substr(i + 1));
                        ++m_at;
                    } else {
                        take_separate_value(arg, std::string("-") + word[i]);
                    }
                    return;
            }
        }
        ++m_at;
    }

    void plain_word(const std::string& word) {
        CommandSpec& spec = *m_level.spec;
        if (!spec.subcommands.empty()) {
            if (word == k_help_command) {
                help_command();
                return;
            }
            CommandSpec* sub = spec.find_subcommand(word);
            if (sub == nullptr) {
                m_scan.error = unrecognized_subcommand(word);
                return;
            }
            complete_command(*sub);
            close_level();
            m_level = make_level(*sub, m_level.args.below, false);
            m_scan.path.push_back(sub);
            ++m_at;
            if (m_at == m_words.size() && sub->subcommand_required) m_scan.bare_parent = true;
            return;
        }
        if (has_trailing(m_level)) {
            cut(m_at, 0);
            m_scan.read_whole = true;
            stop();
            return;
        }
        // Below the root the parser reads `++` as the end of a command's words.
        if (word == "++") m_doubt = true;
        m_scan.plain = false;
        m_level.positional_words.push_back(word);
        ++m_at;
    }

    // The parser reads `--name=` as `--name` and takes the next word as the
    // value; as two words, `--name ""`, it takes the empty value.
    void split_empty_value(std::string option) {
        m_words[m_at] = std::move(option);
        m_words.insert(m_words.begin() + static_cast<long>(m_at) + 1, std::string{});
        m_at += 2;
    }

    void unknown_option() {
        if (has_trailing(m_level)) {
            cut(m_at, 0);
            m_scan.read_whole = true;
        }
        stop();
    }

    void take_separate_value(const ArgSpec* arg, const std::string& option) {
        if (m_at + 1 >= m_words.size()) {
            stop();  // the parser reports the missing value
            return;
        }
        if (looks_like_option(m_words[m_at + 1])) {
            m_scan.error = needs_value(option);
            return;
        }
        give(arg, m_words[m_at + 1]);
        m_at += 2;
    }

    // `help a b` becomes `a b --help`, after checking that each word names
    // a subcommand of the one before.
    void help_command() {
        CommandSpec* target = m_level.spec;
        std::vector<std::string> words(m_words.begin(), m_words.begin() + static_cast<long>(m_at));
        for (std::size_t i = m_at + 1; i < m_words.size(); ++i) {
            CommandSpec* sub = target->find_subcommand(m_words[i]);
            if (sub == nullptr) {
                m_scan.error = unrecognized_subcommand(m_words[i]);
                return;
            }
            complete_command(*sub);
            words.push_back(m_words[i]);
            m_scan.path.push_back(sub);
            target = sub;
        }
        words.emplace_back("--help");
        m_scan.parser_words = std::move(words);
        m_scan.long_help = true;
        m_scan.help = true;
        m_scan.read_whole = true;  // the words after `help` were all command names
        stop();
    }

    void cut(std::size_t at, std::size_t skip) {
        m_scan.plain = false;
        m_scan.parser_words.assign(m_words.begin(), m_words.begin() + static_cast<long>(at));
        m_scan.trailing.assign(m_words.begin() + static_cast<long>(at + skip), m_words.end());
    }
    void stop() {
        if (m_scan.parser_words.empty() && m_scan.trailing.empty()) m_scan.parser_words = m_words;
        m_stopped = true;
    }

    // One occurrence of an option, with its value.
    void give(const ArgSpec* arg, std::optional<std::string> value) {
        if (value) m_scan.plain = false;
        if (arg == nullptr) return;  // a help flag or `--version`
        GivenArg* given = m_level.read.find(arg);
        if (given == nullptr) return;  // not an argument of this command: cannot happen
        ++given->count;
        if (value) given->values.push_back(std::move(*value));
    }

    // The positional words go to the positionals in their order, a list
    // taking the rest; then the command's part of the line is complete.
    void close_level() {
        std::span<const std::string> words = m_level.positional_words;
        for (const auto& arg : m_level.spec->args) {
            if (!arg.positional() || arg.trailing || words.empty()) continue;
            const std::size_t taken = arg.kind == ValueKind::list ? words.size() : 1;
            GivenArg* given = m_level.read.find(&arg);
            if (given == nullptr) continue;  // cannot happen: every own argument has its entry
            given->values.assign(words.begin(), words.begin() + static_cast<long>(taken));
            given->count = taken;
            words = words.subspan(taken);
        }
        if (!words.empty()) m_doubt = true;  // more words than positionals
        if (!parser_would_accept(m_level)) m_doubt = true;
        m_line.push_back(std::move(m_level.read));
    }

    void settle_reading() {
        close_level();
        const CommandSpec& deepest = *m_level.spec;
        if (m_scan.path.empty() || deepest.subcommand_required) m_doubt = true;
        if (!m_doubt) m_scan.reading = std::move(m_line);
    }

    std::vector<std::string> m_words;
    Level m_level;
    std::size_t m_at = 0;
    bool m_stopped = false;
    // Met something whose reading or message is the parser's to give.
    bool m_doubt = false;
    ReadLine m_line;  // the commands closed so far
    Scan m_scan;
};

std::string program_name(const std::string& argv0) {
    std::string name = argv0;
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    return name.empty() ? std::string(k_program_name) : name;
}

ParseExit usage_exit(const std::string& message) {
    return ParseExit{k_exit_usage, "", message + "\nRun with --help for more information.\n"};
}

// Repeats and conflicts, counted over each chosen command and the copies of
// its global arguments below it.
std::optional<std::string> find_misuse(const Matches& command) {
    if (command.spec() == nullptr) return std::nullopt;
    for (const auto& arg : command.spec()->args) {
        if (arg.positional()) continue;
        const std::size_t given = command.occurrences(arg.id);
        if (given > 1 && !arg.repeatable) {
            return "option '--" + arg.long_name + "' cannot be given more than once";
        }
        for (const auto& other_id : arg.conflicts) {
            const ArgSpec* other = command.spec()->find_arg(other_id);
            if (given > 0 && other != nullptr && command.occurrences(other_id) > 0) {
                return "option '--" + arg.long_name + "' cannot be used with '--" +
                       other->long_name + "'";
            }
        }
    }
    if (auto sub = command.subcommand()) return find_misuse(*sub);
    return std::nullopt;
}

ParseOutcome records_of(const ReadLine& line, const CommandSpec& grammar,
                        const std::vector<std::string>& trailing) {
    Matches matches(line, &grammar, trailing);
    if (auto misuse = find_misuse(matches)) return usage_exit(*misuse);
    auto cli = cli_from_matches(matches);
    if (!cli) return usage_exit(cli.error());
    return std::move(cli).value();
}

// Help lists the commands beside the chosen one, and a line the scan left
// unfinished may name any of them; otherwise the chosen commands are all the
// parser needs.
LibraryParse library_parse_of(const std::string& program, const Scan& scan) {
    const bool whole_tree = scan.help || !scan.read_whole;
    return LibraryParse{.program = program,
                        .words = scan.parser_words,
                        .fill = whole_tree ? TreeFill::on_demand : TreeFill::chosen_path,
                        .path = scan.path,
                        .long_help = scan.long_help};
}

ParseOutcome run_parser(const CommandSpec& grammar, const LibraryParse& parse,
                        const std::vector<std::string>& trailing) {
    LibraryOutcome outcome = parse_with_library(grammar, parse);
    if (auto* help = std::get_if<PrintedHelp>(&outcome)) {
        return ParseExit{0, std::move(help->text), ""};
    }
    if (auto* error = std::get_if<LibraryUsageError>(&outcome)) return usage_exit(error->message);
    return records_of(std::get<ReadLine>(outcome), grammar, trailing);
}

// What the parser answers to `words` followed by `-h`, or `--help` in the
// long form.
ParseExit parser_help(const std::string& program, const CommandSpec& grammar,
                      std::vector<std::string> words, bool long_form) {
    words.emplace_back(long_form ? "--help" : "-h");
    LibraryParse parse;
    parse.program = program;
    parse.words = std::move(words);
    parse.long_help = long_form;
    ParseOutcome outcome = run_parser(grammar, parse, {});
    const auto* shown = std::get_if<ParseExit>(&outcome);
    return shown != nullptr ? *shown : ParseExit{};
}

// The help that a bare command shows is the one its `-h` shows, but as a
// usage error.
ParseExit bare_help(const std::string& program, const CommandSpec& grammar,
                    std::vector<std::string> words) {
    const ParseExit shown = parser_help(program, grammar, std::move(words), false);
    return ParseExit{k_exit_usage, "", shown.out + shown.err};
}

std::string path_of(std::span<const CommandSpec* const> commands) {
    std::string path;
    for (const CommandSpec* command : commands) path += (path.empty() ? "" : " ") + command->name;
    return path;
}

// A line of command names and flags alone that asks for help or the
// version, or that ends on a command needing a subcommand, gets the parser's
// answer as made at build time for the program's own name.
std::optional<ParseExit> answer_from_texts(const Scan& scan, const std::string& program) {
    if (program != k_program_name || !scan.plain || !scan.read_whole || scan.error) {
        return std::nullopt;
    }
    // The parser answers `--version` as it meets it, before any help.
    if (scan.version) {
        if (scan.bare_parent) return std::nullopt;
        return ParseExit{0, program_version_text() + "\n", ""};
    }
    if (!scan.help && !scan.bare_parent) return std::nullopt;
    const auto help = command_help_text(path_of(scan.path), scan.long_help && !scan.bare_parent);
    if (!help) return std::nullopt;
    if (scan.bare_parent) return ParseExit{k_exit_usage, "", std::string(*help)};
    return ParseExit{0, std::string(*help), ""};
}

// Help lists every command, and a line the scan left to the parser may enter
// any of them: then the parser needs the whole grammar, not the outline.
void complete_grammar_for_parser(CommandSpec& grammar, const Scan& scan) {
    if (scan.help || !scan.read_whole || scan.bare_parent) complete_grammar(grammar);
}

// What the argument parser makes of a line the scan did not settle.
ParseOutcome parse_by_parser(const std::string& program, CommandSpec& grammar, Scan scan) {
    complete_grammar_for_parser(grammar, scan);
    if (scan.bare_parent) return bare_help(program, grammar, std::move(scan.words));
    return run_parser(grammar, library_parse_of(program, scan), scan.trailing);
}

}  // namespace

ParseOutcome parse_command_line(std::vector<std::string> args) {
    if (args.empty()) args.emplace_back(k_program_name);
    std::vector<std::string> words(args.begin() + 1, args.end());
    for (const auto& word : words) {
        if (!is_valid_utf8(word)) {
            return usage_exit("invalid UTF-8 in argument '" + lossy_utf8(word) + "'");
        }
    }
    // Asked for most often by scripts that check the installation; its answer
    // needs no grammar at all.
    if (words.size() == 1 && words.front() == "--version") {
        return ParseExit{0, program_version_text() + "\n", ""};
    }
    const std::string program = program_name(args.front());
    // The help of the whole command line under its own name was made at
    // build time.
    if (words.size() == 1 && (words.front() == "--help" || words.front() == "-h") &&
        program == k_program_name) {
        return ParseExit{0, std::string(reference_text(ReferenceText::long_help)), ""};
    }
    CommandSpec grammar = quarn_grammar_outline();
    Scan scan = Scanner(grammar, std::move(words)).run();
    if (scan.error) return usage_exit(*scan.error);
    if (auto answer = answer_from_texts(scan, program)) return std::move(*answer);
    if (scan.reading) return records_of(*scan.reading, grammar, scan.trailing);
    return parse_by_parser(program, grammar, std::move(scan));
}

LineReadings read_line_both_ways(std::vector<std::string> words) {
    LineReadings readings;
    readings.grammar = std::make_unique<CommandSpec>(quarn_grammar_outline());
    CommandSpec& grammar = *readings.grammar;
    const std::string program(k_program_name);
    Scan scan = Scanner(grammar, std::move(words)).run();
    if (scan.error) return readings;
    readings.answer_from_texts = answer_from_texts(scan, program);
    if (readings.answer_from_texts) {
        ParseOutcome outcome = parse_by_parser(program, grammar, std::move(scan));
        if (auto* exit = std::get_if<ParseExit>(&outcome)) {
            readings.answer_by_parser = std::move(*exit);
        }
        return readings;
    }
    if (scan.bare_parent) return readings;
    complete_grammar_for_parser(grammar, scan);
    readings.by_scan = std::move(scan.reading);
    LibraryOutcome outcome = parse_with_library(grammar, library_parse_of(program, scan));
    if (auto* line = std::get_if<ReadLine>(&outcome)) readings.by_parser = std::move(*line);
    return readings;
}

std::string generate_command_help(const std::vector<std::string>& path, bool long_form) {
    return parser_help(std::string(k_program_name), quarn_grammar(), path, long_form).out;
}

}  // namespace quarn
