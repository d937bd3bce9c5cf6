#include "cli/convert.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <CLI/CLI.hpp>

#include "cli/command_tree.hpp"

namespace quarn {

namespace {

std::string missing_argument(std::string_view id) {
    return "the following required argument was not provided: " + std::string(id);
}
std::string unrecognized_subcommand(std::string_view name) {
    return "the subcommand '" + std::string(name) + "' wasn't recognized";
}
constexpr std::string_view k_missing_subcommand =
    "a subcommand is required but one was not provided";

// A value that passed the parser's checks but does not fit its field means
// the grammar and the records disagree: a fault of this program, not of the
// command line.
[[noreturn]] void internal_fault(std::string_view id, std::string_view what) {
    std::fprintf(stderr, "internal error: argument '%.*s': %.*s\n", static_cast<int>(id.size()),
                 id.data(), static_cast<int>(what.size()), what.data());
    std::abort();
}

constexpr std::array<std::pair<std::string_view, CompletionShell>, 5> k_shells = {{
    {"bash", CompletionShell::Bash},
    {"elvish", CompletionShell::Elvish},
    {"fish", CompletionShell::Fish},
    {"powershell", CompletionShell::PowerShell},
    {"zsh", CompletionShell::Zsh},
}};

// Reads a record's fields in order. A missing value is remembered (the first
// one only) and a neutral value returned, so a record can be written as one
// braced list; `finish` then yields either the record or that first failure.
class FieldReader {
public:
    explicit FieldReader(const Matches& matches) : m_matches(matches) {}

    bool flag(std::string_view id) {
        auto values = m_matches.values(id);
        if (!values) {
            fail(id);
            return false;
        }
        return !values->empty();
    }
    std::string text(std::string_view id) {
        auto value = first(id, /*required=*/true);
        return value ? std::move(*value) : std::string{};
    }
    OptText optional_text(std::string_view id) { return first(id, /*required=*/false); }
    std::int64_t i64(std::string_view id) { return to_i64(id, first(id, true)).value_or(0); }
    std::optional<std::int64_t> optional_i64(std::string_view id) {
        return to_i64(id, first(id, false));
    }
    std::uint64_t u64(std::string_view id) { return to_u64(id, first(id, true)).value_or(0); }
    std::optional<std::uint64_t> optional_u64(std::string_view id) {
        return to_u64(id, first(id, false));
    }
    Texts list(std::string_view id) { return m_matches.values(id).value_or(Texts{}); }
    CompletionShell shell(std::string_view id) {
        auto word = first(id, true);
        if (!word) return CompletionShell::Bash;
        for (const auto& [name, shell] : k_shells) {
            if (name == *word) return shell;
        }
        internal_fault(id, "'" + *word + "' is not a shell");
    }

    template <class T>
    Converted<T> finish(T record) {
        if (m_error) return Err{std::move(*m_error)};
        return record;
    }

private:
    void fail(std::string_view id) {
        if (!m_error) m_error = missing_argument(id);
    }
    // The first value, else the argument's default; a required argument
    // without either fails.
    OptText first(std::string_view id, bool required) {
        auto values = m_matches.values(id);
        if (values && !values->empty()) return std::move(values->front());
        if (values && !required) return std::nullopt;
        if (required) fail(id);
        return std::nullopt;
    }
    std::optional<std::int64_t> to_i64(std::string_view id, const OptText& text) {
        if (!text) return std::nullopt;
        auto value = parse_decimal_i64(*text);
        if (!value) internal_fault(id, "'" + *text + "' is not a signed 64-bit integer");
        return value;
    }
    std::optional<std::uint64_t> to_u64(std::string_view id, const OptText& text) {
        if (!text) return std::nullopt;
        auto value = parse_decimal_u64(*text);
        if (!value) internal_fault(id, "'" + *text + "' is not an unsigned 64-bit integer");
        return value;
    }

    const Matches& m_matches;
    std::optional<std::string> m_error;
};

Converted<Commands> convert_logs(const Matches& matches) {
    std::optional<LogsCommand> command;
    if (auto sub = matches.subcommand(); sub && is_logs_subcommand(sub->name())) {
        auto converted = logs_command_from_matches(matches);
        if (!converted) return Err{std::move(converted).error()};
        command = std::move(converted).value();
    }
    FieldReader r(matches);
    LogsArgs args{std::move(command),
                  r.flag("follow"),
                  r.flag("no_follow"),
                  r.optional_text("since"),
                  r.optional_text("until"),
                  r.optional_text("level"),
                  r.optional_text("source"),
                  r.optional_text("stream"),
                  r.optional_text("process"),
                  r.optional_text("instance"),
                  r.optional_text("q"),
                  r.optional_text("context"),
                  r.flag("all"),
                  r.optional_text("resource"),
                  r.flag("platform"),
                  r.optional_text("node"),
                  r.optional_text("component"),
                  r.i64("limit"),
                  r.optional_text("cursor"),
                  r.flag("schema"),
                  r.flag("no_color"),
                  r.flag("utc")};
    return r.finish(Commands{Logs{std::move(args)}});
}

// Wraps a nested converter's record into its command's variant.
template <class Record, class Nested>
Converted<Commands> wrap(Converted<Nested> nested) {
    if (!nested) return Err{std::move(nested).error()};
    return Commands{Record{std::move(nested).value()}};
}

using Converter = Converted<Commands> (*)(const Matches&);

// One converter per command, in the order of `Commands` (and of the names in
// `k_command_names`).
constexpr std::array<Converter, 30> k_converters = {
    [](const Matches& m) {  // login
        FieldReader r(m);
        return r.finish(Commands{Login{r.optional_text("email"), r.flag("no_browser")}});
    },
    [](const Matches&) { return Converted<Commands>(Logout{}); },
    [](const Matches&) { return Converted<Commands>(Whoami{}); },
    [](const Matches& m) {  // configure-docker
        FieldReader r(m);
        return r.finish(Commands{ConfigureDocker{r.text("registry")}});
    },
    [](const Matches& m) {  // init
        FieldReader r(m);
        return r.finish(Commands{Init{r.optional_text("name"), r.optional_text("image"),
                                      r.optional_i64("port"), r.text("kind")}});
    },
    [](const Matches& m) {  // launch
        FieldReader r(m);
        return r.finish(Commands{Launch{r.optional_text("name"), r.optional_text("image"),
                                        r.optional_i64("port"), r.text("kind"), r.flag("detach"),
                                        r.text("timeout")}});
    },
    [](const Matches& m) {  // deploy
        FieldReader r(m);
        return r.finish(
            Commands{Deploy{r.optional_text("image"), r.flag("detach"), r.text("timeout")}});
    },
    [](const Matches&) { return Converted<Commands>(Status{}); },
    convert_logs,
    [](const Matches&) { return Converted<Commands>(Open{}); },
    [](const Matches&) { return Converted<Commands>(Releases{}); },
    [](const Matches& m) {  // rollback
        FieldReader r(m);
        return r.finish(Commands{Rollback{r.optional_i64("to")}});
    },
    [](const Matches& m) {  // destroy
        FieldReader r(m);
        return r.finish(Commands{Destroy{r.flag("yes")}});
    },
    [](const Matches&) { return Converted<Commands>(Validate{}); },
    [](const Matches&) { return Converted<Commands>(Diff{}); },
    [](const Matches& m) {  // events
        FieldReader r(m);
        return r.finish(Commands{Events{r.flag("follow")}});
    },
    [](const Matches&) { return Converted<Commands>(Doctor{}); },
    [](const Matches& m) {  // docs
        FieldReader r(m);
        return r.finish(Commands{Docs{r.flag("full")}});
    },
    [](const Matches&) { return Converted<Commands>(Sizes{}); },
    [](const Matches& m) {  // scale
        FieldReader r(m);
        return r.finish(Commands{Scale{r.optional_i64("replicas"), r.optional_text("size")}});
    },
    [](const Matches& m) {  // run
        FieldReader r(m);
        return r.finish(Commands{Run{r.optional_text("image"), r.list("command")}});
    },
    [](const Matches&) { return Converted<Commands>(Runs{}); },
    [](const Matches& m) { return wrap<Secrets>(secrets_command_from_matches(m)); },
    [](const Matches& m) { return wrap<Domains>(domains_command_from_matches(m)); },
    [](const Matches& m) { return wrap<Projects>(projects_command_from_matches(m)); },
    [](const Matches& m) { return wrap<Pg>(pg_command_from_matches(m)); },
    [](const Matches& m) {  // upgrade
        FieldReader r(m);
        return r.finish(
            Commands{Upgrade{r.flag("check"), r.optional_text("version"), r.flag("force")}});
    },
    [](const Matches& m) {  // completions
        FieldReader r(m);
        return r.finish(Commands{Completions{r.shell("shell")}});
    },
    [](const Matches& m) {  // skill
        FieldReader r(m);
        return r.finish(Commands{Skill{r.flag("install"), r.optional_text("dir")}});
    },
    [](const Matches& m) {  // credential-helper
        FieldReader r(m);
        return r.finish(Commands{CredentialHelper{r.text("verb")}});
    },
};

}  // namespace

Matches::Matches(std::vector<CLI::App*> chain, const CommandSpec* spec,
                 std::vector<std::string> trailing)
    : m_chain(std::move(chain)), m_spec(spec), m_trailing(std::move(trailing)) {}

std::string Matches::name() const { return m_chain.front()->get_name(); }

std::optional<Matches> Matches::subcommand() const {
    if (m_chain.size() < 2) return std::nullopt;
    std::vector<CLI::App*> below(m_chain.begin() + 1, m_chain.end());
    const CommandSpec* spec = m_spec ? m_spec->find_subcommand(below.front()->get_name()) : nullptr;
    return Matches(std::move(below), spec, m_trailing);
}

std::optional<std::vector<std::string>> Matches::values(std::string_view id) const {
    const ArgSpec* arg = m_spec ? m_spec->find_arg(id) : nullptr;
    if (arg == nullptr) return std::nullopt;
    const std::string name = parser_lookup_name(*arg);
    if (m_chain.front()->get_option_no_throw(name) == nullptr) return std::nullopt;

    std::vector<std::string> values;
    // A global argument may stand at its own command or at any chosen
    // subcommand below it, where its copy took it.
    const std::size_t depth = arg->global ? m_chain.size() : 1;
    for (std::size_t level = 0; level < depth; ++level) {
        const CLI::Option* option = m_chain[level]->get_option_no_throw(name);
        if (option == nullptr || option->count() == 0) continue;
        if (arg->kind == ValueKind::flag) {
            values.emplace_back("true");
        } else {
            for (const auto& value : option->results()) values.push_back(value);
        }
    }
    if (arg->trailing) values.insert(values.end(), m_trailing.begin(), m_trailing.end());
    if (values.empty() && arg->has_default) values.push_back(arg->default_value);
    return values;
}

std::size_t Matches::occurrences(std::string_view id) const {
    const ArgSpec* arg = m_spec ? m_spec->find_arg(id) : nullptr;
    if (arg == nullptr) return 0;
    const std::string name = parser_lookup_name(*arg);
    const std::size_t depth = arg->global ? m_chain.size() : 1;
    std::size_t count = 0;
    for (std::size_t level = 0; level < depth; ++level) {
        const CLI::Option* option = m_chain[level]->get_option_no_throw(name);
        if (option != nullptr) count += option->count();
    }
    return count;
}

Matches root_matches(CLI::App& root, const CommandSpec& grammar,
                     std::vector<std::string> trailing) {
    std::vector<CLI::App*> chain{&root};
    while (!chain.back()->get_subcommands().empty()) {
        chain.push_back(chain.back()->get_subcommands().front());
    }
    return Matches(std::move(chain), &grammar, std::move(trailing));
}

Converted<Cli> cli_from_matches(const Matches& root) {
    FieldReader r(root);
    const bool json = r.flag("json");
    OptText api = r.optional_text("api");
    OptText project = r.optional_text("project");
    OptText app = r.optional_text("app");
    auto command = commands_from_matches(root);
    if (!command) return Err{std::move(command).error()};
    return r.finish(
        Cli{json, std::move(api), std::move(project), std::move(app), std::move(command).value()});
}

Converted<Commands> commands_from_matches(const Matches& root) {
    auto chosen = root.subcommand();
    if (!chosen) return Err{std::string(k_missing_subcommand)};
    const std::string name = chosen->name();
    for (std::size_t index = 0; index < k_command_names.size(); ++index) {
        if (k_command_names[index] == name) return k_converters[index](*chosen);
    }
    return Err{unrecognized_subcommand(name)};
}

bool is_logs_subcommand(std::string_view name) { return name == "stats" || name == "sql"; }

Converted<LogsCommand> logs_command_from_matches(const Matches& logs) {
    auto sub = logs.subcommand();
    if (!sub) return Err{std::string(k_missing_subcommand)};
    FieldReader r(*sub);
    const std::string name = sub->name();
    if (name == "stats") return r.finish(LogsCommand{LogsStats{r.u64("buckets")}});
    if (name == "sql") return r.finish(LogsCommand{LogsSql{r.text("statement")}});
    return Err{unrecognized_subcommand(name)};
}

Converted<SecretsCommand> secrets_command_from_matches(const Matches& secrets) {
    auto sub = secrets.subcommand();
    if (!sub) return Err{std::string(k_missing_subcommand)};
    FieldReader r(*sub);
    const std::string name = sub->name();
    if (name == "list") return r.finish(SecretsCommand{SecretsList{}});
    if (name == "set")
        return r.finish(SecretsCommand{SecretsSet{r.list("pairs"), r.flag("stage")}});
    if (name == "unset")
        return r.finish(SecretsCommand{SecretsUnset{r.text("key"), r.flag("stage")}});
    if (name == "import") return r.finish(SecretsCommand{SecretsImport{r.flag("stage")}});
    return Err{unrecognized_subcommand(name)};
}

Converted<DomainsCommand> domains_command_from_matches(const Matches& domains) {
    auto sub = domains.subcommand();
    if (!sub) return Err{std::string(k_missing_subcommand)};
    FieldReader r(*sub);
    const std::string name = sub->name();
    if (name == "list") return r.finish(DomainsCommand{DomainsList{}});
    if (name == "add") return r.finish(DomainsCommand{DomainsAdd{r.text("host")}});
    if (name == "remove") return r.finish(DomainsCommand{DomainsRemove{r.text("host")}});
    if (name == "check") return r.finish(DomainsCommand{DomainsCheck{r.text("host")}});
    return Err{unrecognized_subcommand(name)};
}

Converted<ProjectsCommand> projects_command_from_matches(const Matches& projects) {
    auto sub = projects.subcommand();
    if (!sub) return Err{std::string(k_missing_subcommand)};
    FieldReader r(*sub);
    const std::string name = sub->name();
    if (name == "use") return r.finish(ProjectsCommand{ProjectsUse{r.text("project")}});
    if (name == "list") return r.finish(ProjectsCommand{ProjectsList{}});
    return Err{unrecognized_subcommand(name)};
}

Converted<PgCommand> pg_command_from_matches(const Matches& pg) {
    auto sub = pg.subcommand();
    if (!sub) return Err{std::string(k_missing_subcommand)};
    FieldReader r(*sub);
    const std::string name = sub->name();
    if (name == "create") {
        PgCreate create{r.text("name"),
                        r.text("offering"),
                        r.text("plan"),
                        r.optional_text("network"),
                        r.list("security_group"),
                        r.optional_text("topology"),
                        r.optional_text("persistence"),
                        r.optional_text("fsync"),
                        r.flag("auto_failover"),
                        r.optional_u64("failover_after"),
                        r.flag("detach")};
        return r.finish(PgCommand{std::move(create)});
    }
    if (name == "failover") {
        return r.finish(
            PgCommand{PgFailover{r.text("name"), r.text("state"), r.optional_u64("after")}});
    }
    if (name == "list") return r.finish(PgCommand{PgList{}});
    if (name == "uri") return r.finish(PgCommand{PgUri{r.text("name")}});
    if (name == "attach") return r.finish(PgCommand{PgAttach{r.text("name")}});
    if (name == "destroy") return r.finish(PgCommand{PgDestroy{r.text("name"), r.flag("yes")}});
    return Err{unrecognized_subcommand(name)};
}

}  // namespace quarn
