/*
 * Drives the command-line parser through test::parse with word lists and checks either the parsed
 * Cli or the ParseExit it gives instead. run_cases feeds each list to the parser and hands a
 * parsed Cli to the case's check lambda; a ParseExit there is a failure that prints its exit code
 * and both streams. as<T> pulls one command alternative out of Cli::command. Further tests cover
 * refused lines (exit 2, text only on standard error), help and version output, the order of
 * commands against k_command_names, and the decimal integer parsers.
 */
#include "cli/parse.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/grammar.hpp"
#include "support/command_words.hpp"

namespace quarn {
namespace {

using test::joined;
using test::parse;
using test::Words;

// check runs only when the words parse; a ParseExit is reported as a failure by run_cases.
struct ParseCase {
    Words words;
    std::function<void(const Cli&)> check;
};

// A failed parse is recorded without stopping, so one bad case does not hide the rest;
// SCOPED_TRACE labels every failure with the joined words.
void run_cases(const std::vector<ParseCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.words));
        ParseOutcome outcome = parse(c.words);
        if (const auto* exit = std::get_if<ParseExit>(&outcome)) {
            ADD_FAILURE() << "no parse: exit " << exit->exit_code << "\n" << exit->err << exit->out;
            continue;
        }
        c.check(std::get<Cli>(outcome));
    }
}

// On a mismatch, records a failure naming the index actually held, then std::get throws
// std::bad_variant_access, which gtest reports as a test failure.
template <class T>
const T& as(const Cli& cli) {
    EXPECT_TRUE(std::holds_alternative<T>(cli.command)) << "command index " << cli.command.index();
    return std::get<T>(cli.command);
}

// A global option is read before or after the command, joined with `=`, or attached to its short
// form as in "-aweb"; after `=` even a value starting with a dash, like "-dash", is taken whole.
TEST(CliParse, GlobalOptionsAnywhere) {
    auto app_web_status = [](const Cli& cli) {
        EXPECT_EQ(cli.app, "web");
        EXPECT_FALSE(cli.json);
        EXPECT_EQ(cli.api, std::nullopt);
        EXPECT_EQ(cli.project, std::nullopt);
        // The result is discarded; as<Status> only checks which command was parsed.
        as<Status>(cli);
    };
    run_cases({
        {{"-a", "web", "status"}, app_web_status},
        {{"status", "-a", "web"}, app_web_status},
        {{"status", "--app=web"}, app_web_status},
        {{"-aweb", "status"}, app_web_status},
        {{"logs", "stats", "--json", "--project", "p"},
         [](const Cli& cli) {
             EXPECT_TRUE(cli.json);
             EXPECT_EQ(cli.project, "p");
             ASSERT_TRUE(as<Logs>(cli).args.command.has_value());
             EXPECT_TRUE(std::holds_alternative<LogsStats>(*as<Logs>(cli).args.command));
         }},
        {{"--api", "http://127.0.0.1:1/", "db", "list", "--json"},
         [](const Cli& cli) {
             EXPECT_EQ(cli.api, "http://127.0.0.1:1/");
             EXPECT_TRUE(cli.json);
             EXPECT_TRUE(std::holds_alternative<PgList>(as<Pg>(cli).command));
         }},
        {{"--project", "help", "status"},
         [](const Cli& cli) {
             // A global option's value is taken as given even when it spells a command word such
             // as "help", and the command after it is still status.
             EXPECT_EQ(cli.project, "help");
             as<Status>(cli);
         }},
        {{"--app=-dash", "status"}, [](const Cli& cli) { EXPECT_EQ(cli.app, "-dash"); }},
    });
}

// Without options the grammar fills some defaults: configure-docker's registry, init's kind "web"
// and launch's timeout "5m", while the other optional fields stay unset.
TEST(CliParse, AccountSetupAndDeploy) {
    run_cases({
        {{"login"},
         [](const Cli& cli) {
             EXPECT_EQ(as<Login>(cli).email, std::nullopt);
             EXPECT_FALSE(as<Login>(cli).no_browser);
         }},
        {{"login", "--no-browser", "--email", "a@b.c"},
         [](const Cli& cli) {
             EXPECT_EQ(as<Login>(cli).email, "a@b.c");
             EXPECT_TRUE(as<Login>(cli).no_browser);
         }},
        {{"logout"}, [](const Cli& cli) { as<Logout>(cli); }},
        {{"whoami", "--json"},
         [](const Cli& cli) {
             as<Whoami>(cli);
             EXPECT_TRUE(cli.json);
         }},
        {{"configure-docker"},
         [](const Cli& cli) {
             EXPECT_EQ(as<ConfigureDocker>(cli).registry, "registry.quarn.dev");
         }},
        {{"configure-docker", "--registry", "r.example"},
         [](const Cli& cli) { EXPECT_EQ(as<ConfigureDocker>(cli).registry, "r.example"); }},
        {{"init"},
         [](const Cli& cli) {
             const auto& init = as<Init>(cli);
             EXPECT_EQ(init.name, std::nullopt);
             EXPECT_EQ(init.image, std::nullopt);
             EXPECT_EQ(init.port, std::nullopt);
             EXPECT_EQ(init.kind, "web");
         }},
        {{"init", "--kind", "worker", "--port", "9000", "--name", "n", "--image", "i:1"},
         [](const Cli& cli) {
             // --port is a signed 64-bit integer: "+5" gives 5, and with `=` the lowest int64
             // value is accepted, while UsageErrors refuses one past the highest.
             const auto& init = as<Init>(cli);
             EXPECT_EQ(init.name, "n");
             EXPECT_EQ(init.image, "i:1");
             EXPECT_EQ(init.port, 9000);
             EXPECT_EQ(init.kind, "worker");
         }},
        {{"init", "--port", "+5"}, [](const Cli& cli) { EXPECT_EQ(as<Init>(cli).port, 5); }},
        {{"init", "--port=-9223372036854775808"},
         [](const Cli& cli) { EXPECT_EQ(as<Init>(cli).port, INT64_MIN); }},
        {{"launch", "--detach"},
         [](const Cli& cli) {
             const auto& launch = as<Launch>(cli);
             EXPECT_TRUE(launch.detach);
             EXPECT_EQ(launch.timeout, "5m");
             EXPECT_EQ(launch.kind, "web");
             EXPECT_EQ(launch.port, std::nullopt);
         }},
        {{"deploy", "--timeout", "90s", "--image", "x"},
         [](const Cli& cli) {
             const auto& deploy = as<Deploy>(cli);
             EXPECT_EQ(deploy.timeout, "90s");
             EXPECT_EQ(deploy.image, "x");
             EXPECT_FALSE(deploy.detach);
         }},
        {{"status"}, [](const Cli& cli) { as<Status>(cli); }},
    });
}

// Options of logs may stand before or after its subcommand; the parsed values land in the one
// LogsArgs either way.
TEST(CliParse, Logs) {
    run_cases({
        {{"logs"},
         [](const Cli& cli) {
             const auto& a = as<Logs>(cli).args;
             EXPECT_EQ(a.command, std::nullopt);
             // A bare "logs" has no subcommand and every flag off.
             EXPECT_FALSE(a.follow || a.no_follow || a.all || a.platform || a.schema ||
                          a.no_color || a.utc);
             // Points at each of the thirteen optional text members so one loop checks that all
             // stay unset.
             for (const auto* text :
                  {&a.since, &a.until, &a.level, &a.source, &a.stream, &a.process, &a.instance,
                   &a.q, &a.context, &a.resource, &a.node, &a.component, &a.cursor}) {
                 EXPECT_EQ(*text, std::nullopt);
             }
             // limit defaults to 200 when absent; an explicit "0" is kept as 0, not replaced by
             // the default.
             EXPECT_EQ(a.limit, 200);
         }},
        {{"logs",        "-f",         "--since",    "1h",    "--until",  "now",
          "--level",     "warn+",      "--source",   "app",   "--stream", "stderr",
          "--process",   "web",        "--instance", "2",     "-q",       "timeout",
          "--context",   "30s",        "--resource", "ctr-1", "--node",   "n",
          "--component", "vmm",        "--limit",    "0",     "--cursor", "c",
          "--schema",    "--no-color", "--utc",      "--all"},
         [](const Cli& cli) {
             const auto& a = as<Logs>(cli).args;
             EXPECT_TRUE(a.follow);
             EXPECT_FALSE(a.no_follow);
             EXPECT_EQ(a.since, "1h");
             EXPECT_EQ(a.until, "now");
             EXPECT_EQ(a.level, "warn+");
             EXPECT_EQ(a.source, "app");
             EXPECT_EQ(a.stream, "stderr");
             EXPECT_EQ(a.process, "web");
             EXPECT_EQ(a.instance, "2");
             // The short -q fills the member q, the same one --query fills.
             EXPECT_EQ(a.q, "timeout");
             EXPECT_EQ(a.context, "30s");
             EXPECT_EQ(a.resource, "ctr-1");
             EXPECT_EQ(a.node, "n");
             EXPECT_EQ(a.component, "vmm");
             EXPECT_EQ(a.limit, 0);
             EXPECT_EQ(a.cursor, "c");
             EXPECT_TRUE(a.schema && a.no_color && a.utc && a.all);
             // --all does not set --platform; UsageErrors refuses the two together.
             EXPECT_FALSE(a.platform);
         }},
        {{"logs", "--query", "x"}, [](const Cli& cli) { EXPECT_EQ(as<Logs>(cli).args.q, "x"); }},
        {{"logs", "--platform", "--resource", "ctr-1", "--node", "edge"},
         [](const Cli& cli) {
             EXPECT_TRUE(as<Logs>(cli).args.platform);
             EXPECT_EQ(as<Logs>(cli).args.node, "edge");
         }},
        {{"logs", "stats"},
         [](const Cli& cli) {
             // buckets defaults to 60 when stats is given without --buckets.
             EXPECT_EQ(std::get<LogsStats>(*as<Logs>(cli).args.command).buckets, 60u);
         }},
        {{"logs", "stats", "--buckets", "30", "--since", "2h"},
         [](const Cli& cli) {
             EXPECT_EQ(std::get<LogsStats>(*as<Logs>(cli).args.command).buckets, 30u);
             // Here --since follows stats, in the next case it precedes it; both orders must give
             // the same since and buckets.
             EXPECT_EQ(as<Logs>(cli).args.since, "2h");
         }},
        {{"logs", "--since", "2h", "stats", "--buckets", "30"},
         [](const Cli& cli) {
             EXPECT_EQ(std::get<LogsStats>(*as<Logs>(cli).args.command).buckets, 30u);
             EXPECT_EQ(as<Logs>(cli).args.since, "2h");
         }},
        {{"logs", "--no-follow", "stats"},
         [](const Cli& cli) { EXPECT_TRUE(as<Logs>(cli).args.no_follow); }},
        {{"logs", "sql", "SELECT 1", "--limit", "5", "--utc"},
         [](const Cli& cli) {
             // The sql statement is the positional after "sql", and logs options such as --limit
             // and --utc may follow it.
             const auto& a = as<Logs>(cli).args;
             EXPECT_EQ(std::get<LogsSql>(*a.command).statement, "SELECT 1");
             EXPECT_EQ(a.limit, 5);
             EXPECT_TRUE(a.utc);
         }},
    });
}

// "rollback --to=-1" parses as -1, while UsageErrors refuses "rollback --to -1": only the joined
// form takes a value that begins with a dash.
TEST(CliParse, AppOperations) {
    run_cases({
        {{"open"}, [](const Cli& cli) { as<Open>(cli); }},
        {{"releases"}, [](const Cli& cli) { as<Releases>(cli); }},
        {{"rollback"}, [](const Cli& cli) { EXPECT_EQ(as<Rollback>(cli).to, std::nullopt); }},
        {{"rollback", "--to", "3"}, [](const Cli& cli) { EXPECT_EQ(as<Rollback>(cli).to, 3); }},
        {{"rollback", "--to=-1"}, [](const Cli& cli) { EXPECT_EQ(as<Rollback>(cli).to, -1); }},
        {{"destroy"}, [](const Cli& cli) { EXPECT_FALSE(as<Destroy>(cli).yes); }},
        {{"destroy", "--yes"}, [](const Cli& cli) { EXPECT_TRUE(as<Destroy>(cli).yes); }},
        {{"validate"}, [](const Cli& cli) { as<Validate>(cli); }},
        {{"diff"}, [](const Cli& cli) { as<Diff>(cli); }},
        {{"events"}, [](const Cli& cli) { EXPECT_FALSE(as<Events>(cli).follow); }},
        {{"events", "-f"}, [](const Cli& cli) { EXPECT_TRUE(as<Events>(cli).follow); }},
        {{"events", "--follow"}, [](const Cli& cli) { EXPECT_TRUE(as<Events>(cli).follow); }},
        {{"doctor"}, [](const Cli& cli) { as<Doctor>(cli); }},
        {{"docs"}, [](const Cli& cli) { EXPECT_FALSE(as<Docs>(cli).full); }},
        {{"docs", "--full"}, [](const Cli& cli) { EXPECT_TRUE(as<Docs>(cli).full); }},
        {{"sizes"}, [](const Cli& cli) { as<Sizes>(cli); }},
        {{"scale"},
         [](const Cli& cli) {
             EXPECT_EQ(as<Scale>(cli).replicas, std::nullopt);
             EXPECT_EQ(as<Scale>(cli).size, std::nullopt);
         }},
        {{"scale", "--size", "medium-1"},
         [](const Cli& cli) {
             EXPECT_EQ(as<Scale>(cli).replicas, std::nullopt);
             EXPECT_EQ(as<Scale>(cli).size, "medium-1");
         }},
        {{"scale", "--replicas", "3", "--size", "nonsense"},
         [](const Cli& cli) {
             EXPECT_EQ(as<Scale>(cli).replicas, 3);
             // The size is free text at parse time: "nonsense" is accepted, and no size list is
             // checked here.
             EXPECT_EQ(as<Scale>(cli).size, "nonsense");
         }},
        {{"runs"}, [](const Cli& cli) { as<Runs>(cli); }},
    });
}

// run reads its own options and the global ones only until the first command word; from there
// every word, including --image, --json, `--` and brackets, is passed through. A leading `--` is
// dropped and only ends the options; an unknown dash word such as "-x" starts the command.
TEST(CliParse, RunTakesTrailingWords) {
    struct Case {
        Words words;
        std::optional<std::string> image;
        Words command;
        bool json;
    };
    const std::vector<Case> cases = {
        {{"run", "--", "ls", "-la"}, std::nullopt, {"ls", "-la"}, false},
        {{"run", "--image", "REF", "--", "sh", "-c", "echo hi"},
         "REF",
         {"sh", "-c", "echo hi"},
         false},
        {{"run", "ls", "--image", "REF"}, std::nullopt, {"ls", "--image", "REF"}, false},
        {{"run", "ls", "--json"}, std::nullopt, {"ls", "--json"}, false},
        {{"--json", "run", "ls"}, std::nullopt, {"ls"}, true},
        {{"run", "--json", "ls"}, std::nullopt, {"ls"}, true},
        {{"run", "-x"}, std::nullopt, {"-x"}, false},
        {{"run", "-x", "--json", "--", "y"}, std::nullopt, {"-x", "--json", "--", "y"}, false},
        {{"run"}, std::nullopt, {}, false},
        {{"run", "--"}, std::nullopt, {}, false},
        {{"run", "--json", "--", "echo", "-n"}, std::nullopt, {"echo", "-n"}, true},
        {{"run", "ls", "--", "x"}, std::nullopt, {"ls", "--", "x"}, false},
        {{"run", "-a", "web", "migrate", "-a"}, std::nullopt, {"migrate", "-a"}, false},
        {{"run", "[1,2]", "[]"}, std::nullopt, {"[1,2]", "[]"}, false},
        {{"run", "--image=[i]", "--", "[1,2]"}, "[i]", {"[1,2]"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.words));
        ParseOutcome outcome = parse(c.words);
        // The streamed message calls std::get<ParseExit>, which gtest evaluates only when the
        // assertion fails, that is, when outcome holds a ParseExit.
        ASSERT_TRUE(std::holds_alternative<Cli>(outcome)) << std::get<ParseExit>(outcome).err;
        const Cli& cli = std::get<Cli>(outcome);
        EXPECT_EQ(as<quarn::Run>(cli).image, c.image);
        EXPECT_EQ(as<quarn::Run>(cli).command, c.command);
        EXPECT_EQ(cli.json, c.json);
    }
}

TEST(CliParse, SecretsDomainsProjects) {
    // Returns a check closure that keeps copies of the expected pairs and stage and compares them
    // with the parsed secrets set.
    auto set_gives = [](Texts pairs, bool stage) {
        return [pairs, stage](const Cli& cli) {
            const auto& set = std::get<SecretsSet>(as<Secrets>(cli).command);
            EXPECT_EQ(set.pairs, pairs);
            EXPECT_EQ(set.stage, stage);
        };
    };
    run_cases({
        {{"secrets", "list"},
         [](const Cli& cli) {
             EXPECT_TRUE(std::holds_alternative<SecretsList>(as<Secrets>(cli).command));
         }},
        {{"secrets", "set", "A=1", "B=2", "--stage"}, set_gives({"A=1", "B=2"}, true)},
        {{"secrets", "set", "--stage", "A=1"}, set_gives({"A=1"}, true)},
        {{"secrets", "set", "A=1,B=2", "NAME", "A=-1"},
         set_gives({"A=1,B=2", "NAME", "A=-1"}, false)},
        {{"secrets", "set", "--", "-A=1"}, set_gives({"-A=1"}, false)},
        // Each word is one pair, whatever it looks like: brackets split
        // nothing, and a `--` after a pair ends the options, not the command.
        {{"secrets", "set", "[A=1,B=2]"}, set_gives({"[A=1,B=2]"}, false)},
        {{"secrets", "set", "[A=1]", "[]", "A=1", "--stage"},
         set_gives({"[A=1]", "[]", "A=1"}, true)},
        {{"secrets", "set", "[]"}, set_gives({"[]"}, false)},
        {{"secrets", "set", "--", "[A=1,B=2]", "-C=3"}, set_gives({"[A=1,B=2]", "-C=3"}, false)},
        {{"secrets", "set", "A=1", "--", "-B=2", "--stage"},
         set_gives({"A=1", "-B=2", "--stage"}, false)},
        {{"secrets", "unset", "K"},
         [](const Cli& cli) {
             const auto& unset = std::get<SecretsUnset>(as<Secrets>(cli).command);
             EXPECT_EQ(unset.key, "K");
             // stage defaults to false when --stage is not given.
             EXPECT_FALSE(unset.stage);
         }},
        {{"secrets", "import", "--stage"},
         [](const Cli& cli) {
             EXPECT_TRUE(std::get<SecretsImport>(as<Secrets>(cli).command).stage);
         }},
        {{"secrets", "import"},
         [](const Cli& cli) {
             EXPECT_FALSE(std::get<SecretsImport>(as<Secrets>(cli).command).stage);
         }},
        {{"domains", "list"},
         [](const Cli& cli) {
             EXPECT_TRUE(std::holds_alternative<DomainsList>(as<Domains>(cli).command));
         }},
        {{"domains", "add", "a.example"},
         [](const Cli& cli) {
             EXPECT_EQ(std::get<DomainsAdd>(as<Domains>(cli).command).host, "a.example");
         }},
        {{"domains", "remove", "H"},
         [](const Cli& cli) {
             EXPECT_EQ(std::get<DomainsRemove>(as<Domains>(cli).command).host, "H");
         }},
        {{"domains", "check", "H", "--json"},
         [](const Cli& cli) {
             EXPECT_EQ(std::get<DomainsCheck>(as<Domains>(cli).command).host, "H");
             EXPECT_TRUE(cli.json);
         }},
        {{"projects", "use", "P"},
         [](const Cli& cli) {
             // The positional P is the subcommand's project; the global --project stays unset, and
             // in the next case a --project given before "use" fills cli.project separately.
             EXPECT_EQ(std::get<ProjectsUse>(as<Projects>(cli).command).project, "P");
             EXPECT_EQ(cli.project, std::nullopt);
         }},
        {{"projects", "--project", "G", "use", "P", "--json"},
         [](const Cli& cli) {
             EXPECT_EQ(std::get<ProjectsUse>(as<Projects>(cli).command).project, "P");
             EXPECT_EQ(cli.project, "G");
             EXPECT_TRUE(cli.json);
         }},
        {{"projects", "list"},
         [](const Cli& cli) {
             EXPECT_TRUE(std::holds_alternative<ProjectsList>(as<Projects>(cli).command));
         }},
    });
}

TEST(CliParse, Databases) {
    // The expected defaults of a bare create; "db" is an alias of "pg", so both command words must
    // give the same result.
    auto bare_create = [](const Cli& cli) {
        const auto& create = std::get<PgCreate>(as<Pg>(cli).command);
        EXPECT_EQ(create.name, "shop-db");
        EXPECT_EQ(create.offering, "postgres");
        EXPECT_EQ(create.plan, "dev");
        EXPECT_EQ(create.network, std::nullopt);
        EXPECT_TRUE(create.security_group.empty());
        EXPECT_EQ(create.topology, std::nullopt);
        EXPECT_EQ(create.persistence, std::nullopt);
        EXPECT_EQ(create.fsync, std::nullopt);
        EXPECT_FALSE(create.auto_failover);
        EXPECT_EQ(create.failover_after, std::nullopt);
        EXPECT_FALSE(create.detach);
    };
    run_cases({
        {{"pg", "create", "shop-db"}, bare_create},
        {{"db", "create", "shop-db"}, bare_create},
        {{"pg",
          "create",
          "c",
          "--offering",
          "valkey",
          "--plan",
          "p",
          "--network",
          "net",
          "--security-group",
          "sg-a",
          "--security-group",
          "sg-b,sg-c",
          "--topology",
          "replica",
          "--persistence",
          "aof",
          "--fsync",
          "always",
          "--auto-failover",
          "--failover-after",
          "0",
          "--detach"},
         [](const Cli& cli) {
             const auto& create = std::get<PgCreate>(as<Pg>(cli).command);
             EXPECT_EQ(create.offering, "valkey");
             EXPECT_EQ(create.plan, "p");
             EXPECT_EQ(create.network, "net");
             // Repeats of --security-group accumulate in order, and a comma does not split:
             // "sg-b,sg-c" stays one entry.
             EXPECT_EQ(create.security_group, (Texts{"sg-a", "sg-b,sg-c"}));
             EXPECT_EQ(create.topology, "replica");
             EXPECT_EQ(create.persistence, "aof");
             EXPECT_EQ(create.fsync, "always");
             EXPECT_TRUE(create.auto_failover);
             // --failover-after is unsigned; 0 is kept, and the highest u64 value in a later case
             // is accepted while one more is refused in UsageErrors.
             EXPECT_EQ(create.failover_after, 0u);
             EXPECT_TRUE(create.detach);
         }},
        {{"pg", "create", "c", "--security-group", "[a,b]", "--security-group=[c]"},
         [](const Cli& cli) {
             EXPECT_EQ(std::get<PgCreate>(as<Pg>(cli).command).security_group,
                       (Texts{"[a,b]", "[c]"}));
         }},
        {{"pg", "create", "c", "--failover-after", "18446744073709551615"},
         [](const Cli& cli) {
             EXPECT_EQ(std::get<PgCreate>(as<Pg>(cli).command).failover_after,
                       18446744073709551615u);
         }},
        {{"pg", "failover", "d", "maybe"},
         [](const Cli& cli) {
             const auto& failover = std::get<PgFailover>(as<Pg>(cli).command);
             EXPECT_EQ(failover.name, "d");
             // The failover state is free text at parse time: "maybe" is accepted, and after stays
             // unset without --after.
             EXPECT_EQ(failover.state, "maybe");
             EXPECT_EQ(failover.after, std::nullopt);
         }},
        {{"db", "failover", "d", "on", "--after", "+7"},
         [](const Cli& cli) { EXPECT_EQ(std::get<PgFailover>(as<Pg>(cli).command).after, 7u); }},
        {{"db", "list", "--json"},
         [](const Cli& cli) {
             EXPECT_TRUE(std::holds_alternative<PgList>(as<Pg>(cli).command));
             // The alias keeps the canonical command: command_name reports "pg" for a line typed
             // with "db".
             EXPECT_EQ(command_name(cli.command), "pg");
             EXPECT_TRUE(cli.json);
         }},
        {{"pg", "uri", "d"},
         [](const Cli& cli) { EXPECT_EQ(std::get<PgUri>(as<Pg>(cli).command).name, "d"); }},
        {{"pg", "attach", "d"},
         [](const Cli& cli) { EXPECT_EQ(std::get<PgAttach>(as<Pg>(cli).command).name, "d"); }},
        {{"pg", "destroy", "d"},
         [](const Cli& cli) {
             EXPECT_EQ(std::get<PgDestroy>(as<Pg>(cli).command).name, "d");
             EXPECT_FALSE(std::get<PgDestroy>(as<Pg>(cli).command).yes);
         }},
        {{"pg", "destroy", "d", "--yes"},
         [](const Cli& cli) { EXPECT_TRUE(std::get<PgDestroy>(as<Pg>(cli).command).yes); }},
    });
}

// Shell names map to CompletionShell in lower case only ("Bash" and "sh" are refused in
// UsageErrors); the credential helper's verb is free text, so "frobnicate" parses.
TEST(CliParse, SelfCommands) {
    run_cases({
        {{"upgrade"},
         [](const Cli& cli) {
             const auto& upgrade = as<Upgrade>(cli);
             EXPECT_FALSE(upgrade.check);
             EXPECT_FALSE(upgrade.force);
             EXPECT_EQ(upgrade.version, std::nullopt);
         }},
        {{"upgrade", "--version", "0.2.1", "--check", "--force"},
         [](const Cli& cli) {
             const auto& upgrade = as<Upgrade>(cli);
             EXPECT_TRUE(upgrade.check);
             EXPECT_TRUE(upgrade.force);
             EXPECT_EQ(upgrade.version, "0.2.1");
         }},
        {{"completions", "bash"},
         [](const Cli& cli) { EXPECT_EQ(as<Completions>(cli).shell, CompletionShell::Bash); }},
        {{"completions", "elvish"},
         [](const Cli& cli) { EXPECT_EQ(as<Completions>(cli).shell, CompletionShell::Elvish); }},
        {{"completions", "fish"},
         [](const Cli& cli) { EXPECT_EQ(as<Completions>(cli).shell, CompletionShell::Fish); }},
        {{"completions", "powershell"},
         [](const Cli& cli) {
             EXPECT_EQ(as<Completions>(cli).shell, CompletionShell::PowerShell);
         }},
        {{"completions", "zsh"},
         [](const Cli& cli) { EXPECT_EQ(as<Completions>(cli).shell, CompletionShell::Zsh); }},
        {{"skill"},
         [](const Cli& cli) {
             EXPECT_FALSE(as<Skill>(cli).install);
             EXPECT_EQ(as<Skill>(cli).dir, std::nullopt);
         }},
        {{"skill", "--install", "--dir", "~/x y"},
         [](const Cli& cli) {
             EXPECT_TRUE(as<Skill>(cli).install);
             EXPECT_EQ(as<Skill>(cli).dir, "~/x y");
         }},
        {{"credential-helper", "get"},
         [](const Cli& cli) { EXPECT_EQ(as<CredentialHelper>(cli).verb, "get"); }},
        {{"credential-helper", "frobnicate"},
         [](const Cli& cli) { EXPECT_EQ(as<CredentialHelper>(cli).verb, "frobnicate"); }},
    });
}

// The grammar's top-level commands must match k_command_names in count and, index by index, in
// name, so a position in one names the same command in the other.
TEST(CliParse, EveryCommandNameMapsToItsPosition) {
    const CommandSpec grammar = quarn_grammar();
    ASSERT_EQ(grammar.subcommands.size(), k_command_names.size());
    for (std::size_t i = 0; i < k_command_names.size(); ++i) {
        EXPECT_EQ(grammar.subcommands[i].name, k_command_names[i]);
    }
}

// Everything the command line refuses: standard error, exit 2, nothing on
// standard output.
TEST(CliParse, UsageErrors) {
    // Grouped by cause: unknown words, integers out of form or range, options given twice, options
    // that exclude each other, logs subcommand misuse, values given to flags, missing or extra
    // subcommands and positionals.
    const std::vector<Words> cases = {
        {"--json"},
        {"frobnicate"},
        {"--json", "frobnicate"},
        {"status", "--bogus"},
        {"open", "extra"},
        {"status", "logs"},
        {"logs", "--version"},
        {"status", "--version"},
        {"--api"},
        {"upgrade", "--version"},
        // integers
        {"init", "--port", "word"},
        {"init", "--port", "0x10"},
        {"init", "--port", "1e3"},
        {"init", "--port", "1.5"},
        {"init", "--port", "+-5"},
        {"init", "--port", "9223372036854775808"},
        {"rollback", "--to", "-1"},
        {"rollback", "--to", "1.5"},
        {"scale", "--replicas", " 3"},
        {"logs", "--limit", "ten"},
        {"logs", "stats", "--buckets", "-1"},
        {"logs", "stats", "--buckets=-1"},
        {"logs", "--buckets", "30"},
        {"pg", "create", "d", "--failover-after", "-5"},
        {"pg", "create", "d", "--failover-after", "1.5"},
        {"pg", "create", "d", "--failover-after", "18446744073709551616"},
        {"pg", "failover", "d", "on", "--after", "x"},
        // repeats
        {"--json", "status", "--json"},
        {"--json", "--json", "status"},
        {"-a", "x", "status", "--app", "y"},
        {"destroy", "--yes", "--yes"},
        {"pg", "create", "d", "--plan", "a", "--plan", "b"},
        {"pg", "destroy", "d", "--yes", "--yes"},
        {"logs", "--since", "1h", "stats", "--since", "2h"},
        {"upgrade", "--check", "--check"},
        // conflicts
        {"logs", "-f", "--no-follow"},
        {"logs", "--platform", "--process", "web"},
        {"logs", "--platform", "--all"},
        {"logs", "--platform", "--instance", "1"},
        {"logs", "--platform", "stats", "--all"},
        {"logs", "stats", "--platform", "--process", "w"},
        // logs subcommands
        {"logs", "sql"},
        {"logs", "stats", "--no-follow"},
        {"logs", "stats", "-f"},
        {"logs", "sql", "x", "--schema"},
        {"logs", "tail"},
        // flags take no value
        {"--json=true", "status"},
        {"destroy", "--yes=1"},
        // missing subcommands or positionals
        {"secrets", "--json"},
        {"secrets", "frobnicate"},
        {"secrets", "set"},
        {"secrets", "unset", "K1", "K2"},
        {"secrets", "import", "FILE"},
        {"secrets", "set", "-A=1"},
        {"domains", "add"},
        {"domains", "list", "H"},
        {"projects", "use"},
        {"projects", "use", "--project", "P"},
        {"projects", "use", "P", "--project", "Q"},
        {"pg", "failover", "d"},
        {"pg", "list", "extra"},
        {"pg", "create"},
        {"pg", "--json"},
        {"destroy", "-y"},
        {"completions"},
        {"completions", "Bash"},
        {"completions", "sh"},
        {"completions", ""},
        {"credential-helper"},
        {"credential-helper", "get", "store"},
        {"help", "nosuch"},
        {"help", "status", "extra"},
        {"status", std::string("\xff")},
    };
    // ASSERT_NE ends the test at the first line that parses; each refusal must have exit 2, an
    // empty standard output, and a standard error that is not empty and holds no quoted "ok".
    for (const auto& words : cases) {
        SCOPED_TRACE(joined(words));
        ParseOutcome outcome = parse(words);
        const auto* exit = std::get_if<ParseExit>(&outcome);
        ASSERT_NE(exit, nullptr) << "parsed, but should not";
        EXPECT_EQ(exit->exit_code, 2);
        EXPECT_EQ(exit->out, "");
        EXPECT_NE(exit->err, "");
        EXPECT_EQ(exit->err.find("\"ok\""), std::string::npos) << exit->err;
    }
}

TEST(CliParse, HelpAndVersion) {
    // on_stdout names the stream that must contain the text; the other stream must stay empty.
    struct Case {
        Words words;
        int exit_code;
        bool on_stdout;
        std::string contains;
    };
    // With no words the root help goes to standard error with exit 2, while --help prints it to
    // standard output with exit 0; a parent command given without a subcommand likewise shows its
    // own help with exit 2.
    const std::vector<Case> cases = {
        {{}, 2, false, "The quarn CLI — deploy apps and operate the fleet (ADR-0042)"},
        {{"--help"}, 0, true, "The quarn CLI — deploy apps and operate the fleet (ADR-0042)"},
        {{"-h"}, 0, true, "Usage: quarn"},
        {{"--version"}, 0, true, "quarn 0.2.2\n"},
        {{"help"}, 0, true, "The quarn CLI"},
        {{"help", "status"}, 0, true, "Phase, version, replicas ready, URL"},
        {{"secrets"}, 2, false, "Manage the app's secrets (project secret `app-<name>`)"},
        {{"--json", "domains"}, 2, false, "Manage the app's custom domains"},
        {{"projects"}, 2, false, "Set the default project for this machine"},
        {{"db"}, 2, false, "List managed databases in this project"},
        {{"pg", "failover", "--help"},
         0,
         true,
         "so nothing has to be rebuilt for it to take effect"},
        {{"help", "db", "failover"}, 0, true, "so nothing has to be rebuilt for it to take effect"},
        {{"credential-helper", "--help"}, 0, true, "normally reached via the"},
        {{"logs", "--help"}, 0, true, "--since <SINCE>"},
        // Through the parser (a value given), the excluded options in the
        // order the command declares them, whatever the heap's history.
        {{"logs", "-q", "x", "--help"}, 0, true, "--platform Excludes: --process --instance --all"},
        {{"run", "--help"}, 0, true, "The command to run (after `--`)"},
        {{"secrets", "help", "set"}, 0, true, "Set one or more `KEY=VALUE` secrets"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.words));
        ParseOutcome outcome = parse(c.words);
        const auto* exit = std::get_if<ParseExit>(&outcome);
        ASSERT_NE(exit, nullptr);
        EXPECT_EQ(exit->exit_code, c.exit_code);
        // shown is where the text must appear and silent must be empty, so help never appears on
        // both streams.
        const std::string& shown = c.on_stdout ? exit->out : exit->err;
        const std::string& silent = c.on_stdout ? exit->err : exit->out;
        EXPECT_NE(shown.find(c.contains), std::string::npos) << shown;
        EXPECT_EQ(silent, "");
    }
}

// The root help leaves out the hidden credential-helper and the db alias but lists upgrade with
// its about text.
TEST(CliParse, HelpListsNeitherAliasNorHiddenCommand) {
    ParseOutcome outcome = parse({"--help"});
    const std::string help = std::get<ParseExit>(outcome).out;
    EXPECT_EQ(help.find("credential-helper"), std::string::npos);
    EXPECT_EQ(help.find("db"), std::string::npos);
    EXPECT_NE(help.find("upgrade"), std::string::npos);
    EXPECT_NE(help.find("Update this CLI to the version published on get.quarn.dev"),
              std::string::npos);

    const std::string pg_help = std::get<ParseExit>(parse({"pg", "-h"})).out;
    EXPECT_EQ(pg_help.find("db"), std::string::npos);
    const auto order = {"create", "failover", "list", "uri", "attach", "destroy", "help"};
    // Each name is searched as "\n  name", so only the indented subcommand entries match, not
    // words in prose; the strictly rising positions check the declared order, from create first to
    // help last.
    std::size_t last = 0;
    for (const auto* name : order) {
        const std::size_t at = pg_help.find(std::string("\n  ") + name);
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, last) << name;
        last = at;
    }
    // The short help shows the about, the long help the long about.
    const std::string short_help = std::get<ParseExit>(parse({"pg", "failover", "-h"})).out;
    // -h shows the short about, so a phrase found only in failover's long help (shown by --help in
    // HelpAndVersion) must be missing here.
    EXPECT_EQ(short_help.find("nothing has to be rebuilt"), std::string::npos);
}

// Only plain decimal digits with at most one leading sign parse; hex, exponents, points, spaces
// and double signs give nullopt, and so does one past each end, as in 9223372036854775808 for i64
// and 18446744073709551616 for u64.
TEST(DecimalIntegers, OnlyPlainDecimalsInRange) {
    EXPECT_EQ(parse_decimal_i64("0"), 0);
    EXPECT_EQ(parse_decimal_i64("+5"), 5);
    EXPECT_EQ(parse_decimal_i64("-5"), -5);
    EXPECT_EQ(parse_decimal_i64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(parse_decimal_u64("18446744073709551615"), UINT64_MAX);
    // The unsigned parser takes "+0" but refuses "-0", though both are zero: any minus sign is
    // rejected.
    EXPECT_EQ(parse_decimal_u64("+0"), 0u);
    for (const char* bad : {"", "+", "-", "0x10", "1e3", "1.5", " 1", "1 ", "+-5", "-+5", "--5",
                            "9223372036854775808", "١"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parse_decimal_i64(bad), std::nullopt);
    }
    for (const char* bad : {"", "-0", "-5", "18446744073709551616", "0x10"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parse_decimal_u64(bad), std::nullopt);
    }
}

}  // namespace
}  // namespace quarn
