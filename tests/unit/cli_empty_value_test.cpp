// `--option=` is the empty value of every option that takes a text, wherever
// it stands; the word after it keeps its own meaning.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cli/grammar.hpp"
#include "cli/parse.hpp"
#include "support/command_words.hpp"

namespace quarn {
namespace {

using test::joined;
using test::parse;
using test::Words;

// Appends tail to a copy of head and returns it; head is taken by value, so the caller's list is
// left alone and joins chain, as in path + required + Words{"--api="}.
Words operator+(Words head, const Words& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Returns the command alternative of type T; on a mismatch it records a non-fatal failure that
// names the index actually held, then std::get throws std::bad_variant_access, which gtest reports
// as a failure of the running test.
template <class T>
const T& as(const Cli& cli) {
    EXPECT_TRUE(std::holds_alternative<T>(cli.command)) << "command index " << cli.command.index();
    return std::get<T>(cli.command);
}

// Shortcuts into the nested command variants; pg_create goes through as<Pg> and then std::get, so
// it throws if the pg command parsed is not create.
const LogsArgs& logs(const Cli& cli) { return as<Logs>(cli).args; }
const PgCreate& pg_create(const Cli& cli) { return std::get<PgCreate>(as<Pg>(cli).command); }

using Field = std::function<OptText(const Cli&)>;
using Meaning = std::function<void(const Cli&)>;

// One row per text option at one command position: the first two lines built from it put
// `--option=` after path + required, and the third puts word after `--option=` in place of
// required.
struct EmptyValueRow {
    Words path;      // the command words
    Words required;  // what the command needs after them
    std::string option;
    // Reads the option's value back out of the parsed command, as an OptText, so it can be
    // compared with "".
    Field field;
    Words word;       // a word to put after `--option=`
    Meaning meaning;  // what that word must mean; none: the line is refused
};

// The text options, each at the command that defines it; the global ones
// also below it.
std::vector<EmptyValueRow> empty_value_rows() {
    // A default-constructed std::function is empty; the test checks `!row.meaning` and then
    // expects exit 2 instead of calling it.
    const Meaning refused;
    // Checks that "stats" after `--since=` and the like became the logs subcommand and was not
    // taken as the option's value.
    const auto logs_stats = [](const Cli& cli) {
        ASSERT_TRUE(logs(cli).command.has_value());
        EXPECT_TRUE(std::holds_alternative<LogsStats>(*logs(cli).command));
    };
    // The result is discarded; its only check is the variant test inside as<Status>.
    const auto is_status = [](const Cli& cli) { as<Status>(cli); };
    const auto db_named_db1 = [](const Cli& cli) { EXPECT_EQ(pg_create(cli).name, "db1"); };
    // Builds a logs row from a pointer to a LogsArgs member; logs_row("--since", &LogsArgs::since)
    // gives a field returning logs(cli).since, and a third line "logs --since= stats" that must
    // parse as stats with since == "".
    auto logs_row = [&](std::string option, OptText LogsArgs::*member) {
        return EmptyValueRow{
            {"logs"},          {},
            std::move(option), [member](const Cli& cli) { return logs(cli).*member; },
            {"stats"},         logs_stats};
    };
    // pg create needs the positional db1, so required is {"db1"}; the third line "pg create
    // --offering= db1" must give an empty offering and still name the database db1.
    auto pg_row = [&](std::string option, Field field) {
        return EmptyValueRow{{"pg", "create"}, {"db1"}, std::move(option),
                             std::move(field), {"db1"}, db_named_db1};
    };
    // Rows with an empty path are global options placed before the command, with "status" as the
    // required command; the --project row uses "rollback" as its word, so that command must still
    // be chosen after the empty value.
    return {
        {{}, {"status"}, "--api", [](const Cli& cli) { return cli.api; }, {"status"}, is_status},
        {{},
         {"status"},
         "--project",
         [](const Cli& cli) { return cli.project; },
         {"rollback"},
         [](const Cli& cli) { as<Rollback>(cli); }},
        {{}, {"status"}, "--app", [](const Cli& cli) { return cli.app; }, {"status"}, is_status},
        {{"destroy"}, {}, "--app", [](const Cli& cli) { return cli.app; }, {"web"}, refused},
        {{"secrets", "list"},
         {},
         "--project",
         [](const Cli& cli) { return cli.project; },
         {"extra"},
         refused},
        {{"logs", "sql"},
         {"SELECT 1"},
         "--app",
         [](const Cli& cli) { return cli.app; },
         {"SELECT 1"},
         [](const Cli& cli) {
             // The statement is positional: in "logs sql --app= SELECT 1" the last word must be
             // read as the statement, not as the value of --app.
             EXPECT_EQ(std::get<LogsSql>(*logs(cli).command).statement, "SELECT 1");
         }},
        {{"login"},
         {},
         "--email",
         [](const Cli& cli) { return as<Login>(cli).email; },
         {"me"},
         refused},
        {{"configure-docker"},
         {},
         "--registry",
         [](const Cli& cli) { return OptText(as<ConfigureDocker>(cli).registry); },
         {"r"},
         refused},
        {{"init"},
         {},
         "--name",
         [](const Cli& cli) { return as<Init>(cli).name; },
         {"web"},
         refused},
        {{"init"},
         {},
         "--image",
         [](const Cli& cli) { return as<Init>(cli).image; },
         {"nginx"},
         refused},
        {{"init"},
         {},
         "--kind",
         [](const Cli& cli) { return OptText(as<Init>(cli).kind); },
         {"web"},
         refused},
        {{"launch"},
         {},
         "--name",
         [](const Cli& cli) { return as<Launch>(cli).name; },
         {"web"},
         refused},
        {{"launch"},
         {},
         "--image",
         [](const Cli& cli) { return as<Launch>(cli).image; },
         {"nginx"},
         refused},
        {{"launch"},
         {},
         "--kind",
         [](const Cli& cli) { return OptText(as<Launch>(cli).kind); },
         {"web"},
         refused},
        {{"launch"},
         {},
         "--timeout",
         [](const Cli& cli) { return OptText(as<Launch>(cli).timeout); },
         {"5m"},
         refused},
        {{"deploy"},
         {},
         "--image",
         [](const Cli& cli) { return as<Deploy>(cli).image; },
         {"nginx"},
         refused},
        {{"deploy"},
         {},
         "--timeout",
         [](const Cli& cli) { return OptText(as<Deploy>(cli).timeout); },
         {"5m"},
         refused},
        logs_row("--since", &LogsArgs::since),
        logs_row("--until", &LogsArgs::until),
        logs_row("--level", &LogsArgs::level),
        logs_row("--source", &LogsArgs::source),
        logs_row("--stream", &LogsArgs::stream),
        logs_row("--process", &LogsArgs::process),
        logs_row("--instance", &LogsArgs::instance),
        logs_row("--query", &LogsArgs::q),
        logs_row("--context", &LogsArgs::context),
        logs_row("--resource", &LogsArgs::resource),
        logs_row("--node", &LogsArgs::node),
        logs_row("--component", &LogsArgs::component),
        logs_row("--cursor", &LogsArgs::cursor),
        {{"logs", "stats"},
         {},
         "--source",
         [](const Cli& cli) { return logs(cli).source; },
         {"--buckets", "5"},
         [](const Cli& cli) { EXPECT_EQ(std::get<LogsStats>(*logs(cli).command).buckets, 5U); }},
        {{"logs", "sql"},
         {"SELECT 1"},
         "--level",
         [](const Cli& cli) { return logs(cli).level; },
         {"SELECT 1"},
         [](const Cli& cli) {
             EXPECT_EQ(std::get<LogsSql>(*logs(cli).command).statement, "SELECT 1");
         }},
        {{"scale"},
         {},
         "--size",
         [](const Cli& cli) { return as<Scale>(cli).size; },
         {"small"},
         refused},
        {{"run"},
         {},
         "--image",
         [](const Cli& cli) { return as<Run>(cli).image; },
         {"ls"},
         [](const Cli& cli) { EXPECT_EQ(as<Run>(cli).command, Words{"ls"}); }},
        pg_row("--offering", [](const Cli& cli) { return OptText(pg_create(cli).offering); }),
        pg_row("--plan", [](const Cli& cli) { return OptText(pg_create(cli).plan); }),
        pg_row("--network", [](const Cli& cli) { return pg_create(cli).network; }),
        pg_row("--security-group",
               [](const Cli& cli) {
                   // The option is repeatable and collects a list; one `--security-group=` must
                   // give exactly one empty entry, and any other count returns nullopt, which then
                   // fails the comparison with "".
                   const Texts& groups = pg_create(cli).security_group;
                   return groups.size() == 1 ? OptText(groups.front()) : std::nullopt;
               }),
        pg_row("--topology", [](const Cli& cli) { return pg_create(cli).topology; }),
        pg_row("--persistence", [](const Cli& cli) { return pg_create(cli).persistence; }),
        pg_row("--fsync", [](const Cli& cli) { return pg_create(cli).fsync; }),
        {{"upgrade"},
         {},
         "--version",
         [](const Cli& cli) { return as<Upgrade>(cli).version; },
         {"1.0.0"},
         refused},
        {{"skill"}, {}, "--dir", [](const Cli& cli) { return as<Skill>(cli).dir; }, {"d"}, refused},
    };
}

// Returns a pointer into outcome, or nullptr after a non-fatal failure that prints the exit code
// and both streams; the pointer is only valid while outcome lives.
const Cli* parsed(const ParseOutcome& outcome) {
    if (const auto* exit = std::get_if<ParseExit>(&outcome)) {
        ADD_FAILURE() << "no parse: exit " << exit->exit_code << "\n" << exit->err << exit->out;
        return nullptr;
    }
    return &std::get<Cli>(outcome);
}

// Each row yields three lines: the empty value last, then followed by --json, then followed by the
// row's word with required left out.
TEST(CliEmptyValue, JoinedEmptyValueIsTheEmptyText) {
    for (const auto& row : empty_value_rows()) {
        // The head makes the command complete before the option; for the --api row it is {} +
        // {"status"}, so the first line is "status --api=".
        const Words head = row.path + row.required;
        const std::string joined_option = row.option + "=";
        {
            const Words line = head + Words{joined_option};
            SCOPED_TRACE(joined(line));
            const ParseOutcome outcome = parse(line);
            if (const Cli* cli = parsed(outcome)) {
                EXPECT_EQ(row.field(*cli), "");
            }
        }
        {
            // --json after the empty value must still set the flag, showing the option did not
            // swallow the next word.
            const Words line = head + Words{joined_option, "--json"};
            SCOPED_TRACE(joined(line));
            const ParseOutcome outcome = parse(line);
            if (const Cli* cli = parsed(outcome)) {
                EXPECT_EQ(row.field(*cli), "");
                EXPECT_TRUE(cli->json);
            }
        }
        {
            // Required is left out, so the word stands where it would go; for "destroy --app=
            // web", destroy takes no positional, and the line could only parse if "web" became the
            // value, so exit 2 is expected.
            const Words line = row.path + Words{joined_option} + row.word;
            SCOPED_TRACE(joined(line));
            const ParseOutcome outcome = parse(line);
            if (!row.meaning) {
                const auto* exit = std::get_if<ParseExit>(&outcome);
                EXPECT_TRUE(exit != nullptr && exit->exit_code == 2)
                    << "the word was taken as the value";
                // A refused line has no Cli to check, so the row ends here.
                continue;
            }
            if (const Cli* cli = parsed(outcome)) {
                EXPECT_EQ(row.field(*cli), "");
                row.meaning(*cli);
            }
        }
    }
}

// Walks the command tree depth first; path gathers the subcommand names, each with a trailing
// space, so pg create's --plan is recorded as "pg create --plan", the same shape the table test
// builds from row.path; root options get the bare "--name".
void collect_text_options(const CommandSpec& spec, const std::string& path,
                          std::set<std::string>& out) {
    for (const auto& arg : spec.args) {
        // Lists count as text options, so repeatable options like --security-group must have a row
        // too.
        const bool text = arg.kind == ValueKind::text || arg.kind == ValueKind::optional_text ||
                          arg.kind == ValueKind::list;
        // Positional arguments have no `--name=` form and are left out.
        if (text && !arg.positional()) out.insert(path + "--" + arg.long_name);
    }
    for (const auto& sub : spec.subcommands) collect_text_options(sub, path + sub.name + " ", out);
}

// A text option added to the grammar without a row would go untested.
TEST(CliEmptyValue, TableCoversEveryTextOption) {
    // The check runs one way: each option found in the grammar must have a row, and rows are not
    // checked against the grammar.
    std::set<std::string> in_grammar;
    collect_text_options(quarn_grammar(), "", in_grammar);
    std::set<std::string> in_table;
    for (const auto& row : empty_value_rows()) {
        std::string path;
        for (const auto& word : row.path) path += word + " ";
        in_table.insert(path + row.option);
    }
    for (const auto& option : in_grammar) EXPECT_TRUE(in_table.contains(option)) << option;
}

// An empty number is no number.
TEST(CliEmptyValue, EmptyNumberIsAUsageError) {
    // Each line gives an integer option an empty value; where other words follow, such as "--size
    // small", they would parse on their own, so only the empty number can cause the refusal.
    const std::vector<Words> cases = {
        {"rollback", "--to="},
        {"scale", "--replicas=", "--size", "small"},
        {"logs", "--limit="},
        {"logs", "stats", "--buckets="},
        {"init", "--port=", "--name", "web"},
        {"pg", "create", "db1", "--failover-after="},
        {"pg", "failover", "db1", "on", "--after="},
    };
    // ASSERT_NE ends the whole test at the first line that parses, so later cases then go
    // unchecked.
    for (const auto& words : cases) {
        SCOPED_TRACE(joined(words));
        const ParseOutcome outcome = parse(words);
        const auto* exit = std::get_if<ParseExit>(&outcome);
        ASSERT_NE(exit, nullptr);
        EXPECT_EQ(exit->exit_code, 2);
    }
}

// A command that needs a subcommand, given bare after `--project=`, shows its
// own help, not the root's.
TEST(CliEmptyValue, BareParentAfterEmptyValue) {
    // The empty --project value is followed by a parent command with no subcommand; the test
    // expects exit 2 and that command's own usage line on standard error.
    const ParseOutcome outcome = parse({"--project=", "secrets"});
    const auto* exit = std::get_if<ParseExit>(&outcome);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->exit_code, 2);
    EXPECT_NE(exit->err.find("Usage: quarn secrets"), std::string::npos) << exit->err;
}

}  // namespace
}  // namespace quarn
