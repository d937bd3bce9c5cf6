// A line the scan reads whole is never shown to the argument parser, so the
// scan's reading must be the parser's, on every such line. The lines here
// are made from the grammar itself: every command and subcommand, bare, with
// its positionals, with one too many, with its positionals written as "[a,b]"
// (one value each), and with each argument it accepts in
// every form (long, joined, empty, short, glued, repeated) and with values
// that check and values that do not, alone and in pairs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/grammar.hpp"
#include "cli/parse.hpp"
#include "support/command_words.hpp"

namespace quarn {
namespace {

using test::joined;
using test::Words;

std::string describe(const std::optional<ReadLine>& line) {
    if (!line) return "(none)";
    std::string text;
    for (const auto& command : *line) {
        text += "[" + command.name;
        for (const auto& [arg, given] : command.args) {
            if (given.count == 0) continue;
            text += " " + arg->line_name() + "×" + std::to_string(given.count);
            for (const auto& value : given.values) text += " '" + value + "'";
        }
        text += "]";
    }
    return text;
}

struct Place {
    Words path;
    const CommandSpec* spec;
    ArgRefs accepted;
};

void collect_places(const CommandSpec& spec, const Words& path, const ArgRefs& from_above,
                    std::vector<Place>& places) {
    CommandArgs args = command_args(spec, from_above);
    if (!path.empty()) places.push_back({path, &spec, args.accepted});
    for (const auto& sub : spec.subcommands) {
        std::vector<Words> names{{sub.name}};
        for (const auto& alias : sub.aliases) names.push_back({alias});
        for (const auto& name : names) {
            Words below = path;
            below.push_back(name.front());
            collect_places(sub, below, args.below, places);
        }
    }
}

Words sample_positionals(const CommandSpec& spec) {
    Words words;
    for (const auto& arg : spec.args) {
        if (!arg.positional() || arg.trailing) continue;
        words.push_back(arg.words.empty() ? "p1" : arg.words.front());
        if (arg.kind == ValueKind::list) words.emplace_back("p2");
    }
    return words;
}

Words sample_values(const ArgSpec& arg) {
    Words values{"v", "", "5", "+5", "0x10", "-5", "1.5", "18446744073709551616"};
    values.insert(values.end(), arg.words.begin(), arg.words.end());
    return values;
}

// The forms one argument can take on the line, each as the words it adds.
std::vector<Words> forms_of(const ArgSpec& arg) {
    const std::string long_form = "--" + arg.long_name;
    const std::string short_form = arg.short_name ? std::string("-") + arg.short_name : "";
    std::vector<Words> forms;
    if (!arg.takes_value()) {
        forms.push_back({long_form});
        forms.push_back({long_form, long_form});
        if (!short_form.empty()) forms.push_back({short_form + arg.short_name});
        return forms;
    }
    forms.push_back({long_form + "="});
    for (const auto& value : sample_values(arg)) {
        forms.push_back({long_form, value});
        forms.push_back({long_form + "=" + value});
        if (!short_form.empty()) {
            forms.push_back({short_form, value});
            forms.push_back({short_form + value});
        }
    }
    forms.push_back({long_form, "a", long_form, "b"});
    return forms;
}

// The words before the command's path, the path, then the words after.
Words line_at(const Place& place, const Words& before, const Words& after) {
    Words words = before;
    words.insert(words.end(), place.path.begin(), place.path.end());
    words.insert(words.end(), after.begin(), after.end());
    return words;
}

std::vector<Words> lines_of(const Place& place) {
    const Words positionals = sample_positionals(*place.spec);
    Words with_extra = positionals;
    with_extra.emplace_back("extra");
    Words in_brackets = positionals;
    for (auto& word : in_brackets) word = "[" + word + ",x]";
    std::vector<Words> lines{line_at(place, {}, {}), line_at(place, {}, positionals),
                             line_at(place, {}, with_extra), line_at(place, {}, in_brackets),
                             line_at(place, {"--json", "--project", "p"}, positionals)};
    std::vector<ArgSpec> options;
    for (const ArgSpec* arg : place.accepted) {
        if (!arg->positional()) options.push_back(*arg);
    }
    for (const auto& arg : options) {
        for (const auto& form : forms_of(arg)) {
            Words after = positionals;
            after.insert(after.end(), form.begin(), form.end());
            lines.push_back(line_at(place, {}, after));
        }
    }
    // Pairs, each in its first form (so conflicts and repeats across two
    // arguments are met).
    for (std::size_t a = 0; a < options.size(); ++a) {
        for (std::size_t b = a + 1; b < options.size(); ++b) {
            Words after = positionals;
            for (const auto* arg : {&options[a], &options[b]}) {
                Words form = arg->takes_value() ? Words{"--" + arg->long_name, "5"}
                                                : Words{"--" + arg->long_name};
                after.insert(after.end(), form.begin(), form.end());
            }
            lines.push_back(line_at(place, {}, after));
        }
    }
    return lines;
}

TEST(LineReadings, TheScanReadsEveryLineItTakesAsTheParserDoes) {
    const CommandSpec grammar = quarn_grammar();
    std::vector<Place> places;
    collect_places(grammar, {}, {}, places);
    std::size_t lines = 0;
    std::size_t read_by_scan = 0;
    for (const auto& place : places) {
        for (const auto& words : lines_of(place)) {
            ++lines;
            const LineReadings readings = read_line_both_ways(words);
            if (!readings.by_scan) continue;
            ++read_by_scan;
            EXPECT_EQ(describe(readings.by_scan), describe(readings.by_parser))
                << "line: " << joined(words);
        }
    }
    // Most lines are read by the scan; the rest carry something the parser
    // must word (a value that does not check, a conflict, one word too many).
    EXPECT_GT(read_by_scan, lines / 3) << read_by_scan << " of " << lines;
    std::printf("%zu of %zu lines read by the scan\n", read_by_scan, lines);
}

// The lines that ask only for help or the version, at one command: every
// form of help, with a flag before it, and a parent named alone.
std::vector<Words> help_lines_of(const Place& place) {
    const Words& path = place.path;
    std::vector<Words> lines{
        line_at(place, {}, {"--help"}),   line_at(place, {}, {"-h"}),
        line_at(place, {"-h"}, {}),       line_at(place, {}, {"-h", "--help"}),
        line_at(place, {}, {"-h", "-h"}), line_at(place, {"--json"}, {"--help"}),
        line_at(place, {"help"}, {})};
    // `help` below the root: `secrets help set`.
    if (path.size() > 1) {
        Words words{path.front(), "help"};
        words.insert(words.end(), path.begin() + 1, path.end());
        lines.push_back(words);
    }
    if (place.spec->subcommand_required) {
        lines.push_back(line_at(place, {}, {}));
        lines.push_back(line_at(place, {"--json"}, {}));
    }
    return lines;
}

// Those lines are answered from texts made at build time, never shown to the
// parser; the answer must be the parser's own.
TEST(LineReadings, TheTextsAnswerEveryHelpLineAsTheParserDoes) {
    const CommandSpec grammar = quarn_grammar();
    std::vector<Place> places;
    collect_places(grammar, {}, {}, places);
    std::vector<Words> lines{{},
                             {"--help"},
                             {"-h"},
                             {"help"},
                             {"--json", "-h"},
                             {"--json", "--version"},
                             {"--version", "--json"},
                             {"-h", "--version"},
                             {"--version", "-h"}};
    for (const auto& place : places) {
        for (auto& words : help_lines_of(place)) lines.push_back(std::move(words));
    }
    for (const auto& words : lines) {
        SCOPED_TRACE(joined(words));
        const LineReadings readings = read_line_both_ways(words);
        ASSERT_TRUE(readings.answer_from_texts.has_value());
        ASSERT_TRUE(readings.answer_by_parser.has_value());
        EXPECT_EQ(readings.answer_from_texts->exit_code, readings.answer_by_parser->exit_code);
        EXPECT_EQ(readings.answer_from_texts->out, readings.answer_by_parser->out);
        EXPECT_EQ(readings.answer_from_texts->err, readings.answer_by_parser->err);
    }
}

TEST(LineReadings, HelpWithAnythingButNamesAndFlagsGoesToTheParser) {
    const std::vector<Words> lines{
        {"--api", "x", "deploy", "--help"},   // a value
        {"deploy", "extra", "--help"},        // a positional word
        {"deploy", "--version"},              // the version flag below the root
        {"--version", "secrets"},             // a parent without its subcommand
        {"run", "--help", "--", "ls"},        // a trailing command
        {"secrets", "set", "--help", "A=1"},  // a positional word after help
        {"--json"},                           // no command, which the parser words
    };
    for (const auto& words : lines) {
        SCOPED_TRACE(joined(words));
        EXPECT_FALSE(read_line_both_ways(words).answer_from_texts.has_value());
    }
}

TEST(LineReadings, WhatTheParserMustWordGoesToIt) {
    struct Case {
        Words words;
        bool by_scan;
    };
    const std::vector<Case> cases{
        {{"docs"}, true},
        {{"skill"}, true},
        {{"completions", "bash"}, true},
        {{"--json", "status"}, true},
        {{"db", "create", "d1", "--plan", "x"}, true},
        {{"logs", "-fq", "x", "--since=1h"}, true},
        {{"secrets", "set", "A=1", "B=2", "--stage"}, true},
        {{"run", "--image", "i", "--", "ls", "-la"}, true},
        {{"validate", "--app="}, true},
        // A word outside its set, a number that does not check, a missing
        // or an extra positional, `--version`, two options one command
        // forbids together, a parent without its subcommand, the parser's
        // own end of a command's words.
        {{"completions", "ksh"}, false},
        {{"rollback", "--to", "0x10"}, false},
        {{"domains", "add"}, false},
        {{"domains", "add", "a", "b"}, false},
        {{"--version", "status"}, false},
        {{"logs", "--follow", "--no-follow"}, false},
        {{"secrets", "--json"}, false},
        {{"secrets", "set", "A=1", "++", "B=2"}, false},
        {{"secrets", "set", "A=1", "[B=2,C=3]"}, true},
        {{"secrets", "set", "A=[1,2]"}, true},
        {{"secrets", "set", "[]"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.words));
        const LineReadings readings = read_line_both_ways(c.words);
        EXPECT_EQ(readings.by_scan.has_value(), c.by_scan);
        if (c.by_scan) {
            EXPECT_EQ(describe(readings.by_scan), describe(readings.by_parser));
        }
    }
}

}  // namespace
}  // namespace quarn
