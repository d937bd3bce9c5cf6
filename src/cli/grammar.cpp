#include "cli/grammar.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <utility>

#include "registry/defaults.hpp"
#include "upgrade/defaults.hpp"

namespace quarn {

namespace {

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string hyphenated(std::string text) {
    std::replace(text.begin(), text.end(), '_', '-');
    return text;
}

CommandSpec command(std::string name, std::string about, std::vector<ArgSpec> args = {}) {
    CommandSpec spec;
    spec.name = std::move(name);
    spec.about = std::move(about);
    spec.args = std::move(args);
    return spec;
}

CommandSpec parent(std::string name, std::string about, std::vector<CommandSpec> subcommands) {
    CommandSpec spec = command(std::move(name), std::move(about));
    spec.subcommand_required = true;
    spec.subcommands = std::move(subcommands);
    return spec;
}

// ---- account, setup and deploy ---------------------------------------------
// Options that several commands share.

ArgSpec app_name_option() { return option("name", ValueKind::optional_text); }
ArgSpec image_option() { return option("image", ValueKind::optional_text); }
ArgSpec port_option() { return option("port", ValueKind::i64); }
ArgSpec kind_option() { return option("kind", ValueKind::text).with_default("web"); }
ArgSpec detach_flag() { return flag("detach"); }
ArgSpec timeout_option() { return option("timeout", ValueKind::text).with_default("5m"); }

CommandSpec login_command() {
    return command(
        "login", "Log in via your identity provider (browser), through the zuzuzo broker",
        {
            option("email", ValueKind::optional_text),
            flag("no_browser",
                 "Don't open/expect a local browser — print a URL to open on any device and "
                 "poll for the result. Auto-enabled over SSH. Use this for remote/headless "
                 "shells where the loopback callback can't reach your terminal"),
        });
}

CommandSpec configure_docker_command() {
    return command(
        "configure-docker", "Wire docker up to authenticate to the registry via quarn",
        {option("registry", ValueKind::text).with_default(std::string(k_default_registry_host))});
}

CommandSpec init_command() {
    return command("init", "Write an `app.toml` in the current directory (no server effects)",
                   {app_name_option(), image_option(), port_option(), kind_option()});
}

CommandSpec launch_command() {
    return command("launch", "Sugar: `init` + `deploy` (the < 5-min demo)",
                   {app_name_option(), image_option(), port_option(), kind_option(), detach_flag(),
                    timeout_option()});
}

CommandSpec deploy_command() {
    return command("deploy",
                   "Deploy the app.toml spec (create-or-update), stream events → converged",
                   {image_option(), detach_flag(), timeout_option()});
}

// ---- logs -------------------------------------------------------------------

CommandSpec logs_command() {
    CommandSpec stats = command(
        "stats", "Histogram + facet counts for the window instead of rows",
        {option("buckets", ValueKind::u64, "Time buckets in the histogram").with_default("60")});
    CommandSpec sql = command(
        "sql",
        "Read-only SQL over the window. The table is `logs`; `attr(attributes,'key')` reads one "
        "extracted field. Example: `quarn logs sql \"SELECT attr(attributes,'path') route, "
        "count(*) n FROM logs GROUP BY 1\"`",
        {positional("statement", ValueKind::text, "The statement. SELECT/WITH only")
             .as_required()});

    auto global_text = [](std::string id, std::string help) {
        return option(std::move(id), ValueKind::optional_text, std::move(help)).as_global();
    };
    CommandSpec logs = command(
        "logs",
        "The app's logs — tail by default; a time flag switches to query mode (ADR-0062 S2)",
        {
            flag("follow", "Follow the tail. The default when no time flag is given")
                .with_short('f'),
            flag("no_follow", "Print matching rows and exit, even without a time flag")
                .conflicting_with({"follow"}),
            global_text("since",
                        "Lower time bound: a duration (`2h`, `30m`, `7d`) or an RFC-3339 instant. "
                        "Implies --no-follow"),
            global_text("until", "Upper time bound, same forms. Implies --no-follow"),
            global_text("level", "Exact level (`error`) or a minimum (`warn+`)"),
            global_text("source", "Record origin: container | kernel | console | app"),
            global_text("stream", "Container stream: stdout | stderr"),
            global_text("process", "One process of the app (the container name: web, worker, …)"),
            global_text("instance",
                        "One instance: the replica ordinal (`2`) or a full resource id"),
            global_text("q", "Server-side text match over the body AND the extracted attributes")
                .with_long("query")
                .with_short('q'),
            global_text(
                "context",
                "With -q: also fetch ±this window of the same stream around each hit (`30s`)"),
            flag("all", "Read the whole project instead of one app (every resource, one time axis)")
                .as_global(),
            global_text("resource",
                        "Read one resource id (pod-… / ctr-…) instead of the app scope"),
            flag("platform",
                 "Operator scope (ADR-0062 D8): the platform's OWN infra plane — reconciler "
                 "narration plus the node daemons. The `journalctl`-over-SSH replacement; needs "
                 "fleet-wide read")
                .as_global()
                .conflicting_with({"all", "process", "instance"}),
            global_text("node", "Operator filter: only records shipped from this node"),
            global_text("component",
                        "Operator filter: only records from this platform component (ebpf | vmm | "
                        "scheduler | …)"),
            option("limit", ValueKind::i64).with_default("200").as_global(),
            global_text("cursor", "Continue a truncated page (the cursor printed on stderr)"),
            flag("schema", "Print the JSON-Schema of a --json row and exit"),
            flag("no_color").as_global(),
            flag("utc", "Absolute UTC timestamps instead of HH:MM:SS").as_global(),
        });
    logs.subcommands = {std::move(stats), std::move(sql)};
    return logs;
}

// ---- app operations -------------------------------------------------------

CommandSpec scale_command() {
    return command("scale", "Server-side patch of replicas / size (the imperative escape hatch)",
                   {option("replicas", ValueKind::i64), option("size", ValueKind::optional_text)});
}

CommandSpec run_command() {
    return command(
        "run",
        "Run a one-off job for the app (a settled run, e.g. a migration): `quarn run "
        "[--image REF] -- cmd`",
        {image_option(),
         positional("command", ValueKind::list, "The command to run (after `--`)").as_trailing()});
}

// ---- secrets, domains, projects ---------------------------------------------

CommandSpec secrets_command() {
    const ArgSpec stage = flag("stage");
    return parent(
        "secrets", "Manage the app's secrets (project secret `app-<name>`)",
        {
            command("list", "List the app's secret key names (never values)"),
            command(
                "set", "Set one or more `KEY=VALUE` secrets (redeploys unless --stage)",
                {positional("pairs", ValueKind::list).with_value_name("KEY=VALUE").as_required(),
                 stage}),
            command("unset", "Remove a secret key (redeploys unless --stage)",
                    {positional("key", ValueKind::text).as_required(), stage}),
            command("import", "Import KEY=VALUE lines from stdin (a `.env` file)", {stage}),
        });
}

CommandSpec domains_command() {
    const ArgSpec host = positional("host", ValueKind::text).as_required();
    return parent("domains", "Manage the app's custom domains",
                  {
                      command("list", ""),
                      command("add", "", {host}),
                      command("remove", "", {host}),
                      command("check", "", {host}),
                  });
}

CommandSpec projects_command() {
    return parent("projects", "Project context",
                  {
                      command("use", "Set the default project for this machine",
                              {positional("project", ValueKind::text).as_required()}),
                      command("list", "List your projects"),
                  });
}

// ---- pg -----------------------------------------------------------------------

CommandSpec pg_command() {
    const ArgSpec name = positional("name", ValueKind::text).as_required();
    CommandSpec create = command(
        "create",
        "Order a managed database and wire a private endpoint into your network (waits until "
        "ready)",
        {
            positional("name", ValueKind::text, "The database name (a DNS label)").as_required(),
            option("offering", ValueKind::text,
                   "The catalog offering to order — the engine (default: postgres; `valkey` for "
                   "the in-memory one)")
                .with_default("postgres"),
            option("plan", ValueKind::text, "The plan (default: dev)").with_default("dev"),
            option("network", ValueKind::optional_text,
                   "The network to expose the endpoint in (default: the project's app network)"),
            option("security_group", ValueKind::list,
                   "Tenant security group gating the endpoint VIP (repeatable, ADR-0053). Only the "
                   "group's INBOUND rules apply — e.g. \"allow tcp/5432 from <app-server-SG>\". "
                   "Omit ⇒ no VIP-level filtering (the DB's own provider-side groups still govern "
                   "its egress + non-endpoint traffic)")
                .with_value_name("SG")
                .as_repeatable(),
            option("topology", ValueKind::optional_text,
                   "How many nodes, and who decides a failover (ADR-0061 §2 — engines that offer "
                   "a choice): `single` (one node) or `replica` (a second node you promote "
                   "yourself). Fixed for the life of the instance")
                .with_value_name("SHAPE"),
            option("persistence", ValueKind::optional_text,
                   "What survives a restart (ADR-0061 §3): `none` (pure cache — comes back empty), "
                   "`snapshot`, `aof`, or `aof+snapshot`. Fixed for the life of the instance")
                .with_value_name("MODE"),
            option("fsync", ValueKind::optional_text,
                   "How often the append-only log is flushed: `everysec` (default), `always`, or "
                   "`no`")
                .with_value_name("WHEN"),
            flag("auto_failover",
                 "Let the platform promote the replica by itself when the primary stops answering "
                 "(ADR-0061 §7a, `--topology replica` only). The unreplicated tail is discarded "
                 "without being asked. Unlike the flags above this one can be changed later: "
                 "`quarn db failover <name>`"),
            option("failover_after", ValueKind::u64,
                   "How long the primary must be unreachable before an automatic failover "
                   "promotes, in seconds (default 20; 0 = as soon as the replica confirms it)")
                .with_value_name("SECONDS"),
            flag("detach", "Don't wait for Ready — return once the order is placed"),
        });
    CommandSpec failover = command(
        "failover", "Turn automatic failover on or off for a running database (ADR-0061 §7a)",
        {
            name,
            positional("state", ValueKind::text, "`on` or `off`").as_required(),
            option("after", ValueKind::u64,
                   "How long the primary must be unreachable before promoting, in seconds (with "
                   "`on`)")
                .with_value_name("SECONDS"),
        });
    failover.long_about =
        "Turn automatic failover on or off for a running database (ADR-0061 §7a).\n\nThe only "
        "ordered setting that can be changed while the database serves: it decides who promotes, "
        "not how the data is stored, so nothing has to be rebuilt for it to take effect.";
    CommandSpec pg = parent(
        "pg",
        "Managed databases (ADR-0047): order one next to your app and get a connection string. "
        "`--offering` picks the engine — `postgres` by default, `valkey` for the in-memory one",
        {
            std::move(create),
            std::move(failover),
            command("list", "List managed databases in this project"),
            command("uri", "Show a database's connection URI (reveals the credential secret)",
                    {name}),
            command("attach",
                    "Print the credential secret name + key to reference from an app "
                    "(`DATABASE_URL` via secretKeyRef)",
                    {name}),
            command("destroy", "Delete a managed database (drops the endpoint + credential secret)",
                    {name, flag("yes")}),
        });
    return pg;
}

// ---- upgrade, completions, skill, credential-helper ---------------------------

CommandSpec upgrade_command() {
    return command(
        "upgrade", "Update this CLI to the version published on " + std::string(k_default_cli_host),
        {
            flag("check",
                 "Only report whether a newer version exists; change nothing. Exit 0 either way"),
            option("version", ValueKind::optional_text,
                   "Install this exact version instead of the published one (also allows going "
                   "back)"),
            flag("force", "Reinstall even when the running version already matches"),
        });
}

CommandSpec completions_command() {
    ArgSpec shell = positional("shell", ValueKind::word_set).as_required();
    shell.words = {"bash", "elvish", "fish", "powershell", "zsh"};
    return command("completions", "Generate a shell completion script", {shell});
}

CommandSpec skill_command() {
    return command(
        "skill", "Print the bundled Claude Code skill, or install it into ~/.claude/skills",
        {
            flag("install", "Write the skill to the Claude Code skills dir instead of printing it"),
            option("dir", ValueKind::optional_text,
                   "Target skill directory (default: ~/.claude/skills/quarn)"),
        });
}

CommandSpec credential_helper_command() {
    CommandSpec helper = command(
        "credential-helper",
        "The Docker/Podman credential-helper protocol (hidden; normally reached via the "
        "`docker-credential-quarn` symlink, not invoked by name)",
        {positional("verb", ValueKind::text, "One of: get | store | erase | list").as_required()});
    helper.hidden = true;
    return helper;
}

// ---- the thirty commands ------------------------------------------------------
// In the order of `Commands`. A command is found by its name and alias alone;
// the rest of it is built only when the line enters it (or help lists it).

struct CommandEntry {
    std::string_view name;
    std::string_view alias;
    CommandSpec (*build)();
};

constexpr CommandEntry k_command_entries[] = {
    {"login", {}, login_command},
    {"logout",
     {},
     [] { return command("logout", "Clear the cached login (best-effort server-side revoke)"); }},
    {"whoami", {}, [] { return command("whoami", "Show the current identity / auth mode"); }},
    {"configure-docker", {}, configure_docker_command},
    {"init", {}, init_command},
    {"launch", {}, launch_command},
    {"deploy", {}, deploy_command},
    {"status", {}, [] { return command("status", "Phase, version, replicas ready, URL"); }},
    {"logs", {}, logs_command},
    {"open", {}, [] { return command("open", "Print (or open) the app's URL"); }},
    {"releases",
     {},
     [] { return command("releases", "Release history: version, image, who, when, outcome"); }},
    {"rollback",
     {},
     [] {
         return command("rollback",
                        "Roll back to an earlier version (new deployment from an old snapshot)",
                        {option("to", ValueKind::i64)});
     }},
    {"destroy",
     {},
     [] {
         return command("destroy", "Destroy the app (level-triggered teardown)", {flag("yes")});
     }},
    {"validate",
     {},
     [] { return command("validate", "Lint app.toml (+ required fields per kind)"); }},
    {"diff",
     {},
     [] { return command("diff", "Diff app.toml against the server's desired state"); }},
    {"events",
     {},
     [] {
         return command("events", "The reconciler timeline for the app",
                        {flag("follow").with_short('f')});
     }},
    {"doctor",
     {},
     [] { return command("doctor", "Connectivity, auth, and DNS checks for the app"); }},
    {"docs",
     {},
     [] {
         return command("docs", "The complete machine-readable command + schema reference",
                        {flag("full")});
     }},
    {"sizes", {}, [] { return command("sizes", "The instance-size catalog"); }},
    {"scale", {}, scale_command},
    {"run", {}, run_command},
    {"runs", {}, [] { return command("runs", "List the app's one-off runs (history)"); }},
    {"secrets", {}, secrets_command},
    {"domains", {}, domains_command},
    {"projects", {}, projects_command},
    {"pg", "db", pg_command},
    {"upgrade", {}, upgrade_command},
    {"completions", {}, completions_command},
    {"skill", {}, skill_command},
    {"credential-helper", {}, credential_helper_command},
};

CommandSpec root_outline() {
    CommandSpec root = command(
        std::string(k_program_name), "The quarn CLI — deploy apps and operate the fleet (ADR-0042)",
        {
            flag("json",
                 "Machine output: one JSON envelope (streams are NDJSON). Branch on the exit code")
                .as_global(),
            option("api", ValueKind::optional_text,
                   "Override the API base (else $QUARN_API, else the compiled default)")
                .as_global(),
            option("project", ValueKind::optional_text,
                   "Override the project (else app.toml's `project`, else the saved context)")
                .as_global(),
            option("app", ValueKind::optional_text, "Override the app name (else app.toml's `app`)")
                .with_short('a')
                .as_global(),
        });
    root.subcommand_required = true;
    root.subcommands.reserve(std::size(k_command_entries));
    for (const CommandEntry& entry : k_command_entries) {
        CommandSpec outline;
        outline.name = std::string(entry.name);
        if (!entry.alias.empty()) outline.aliases.emplace_back(entry.alias);
        outline.build = entry.build;
        root.subcommands.push_back(std::move(outline));
    }
    return root;
}

}  // namespace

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
ArgSpec ArgSpec::with_default(std::string text) const {
    ArgSpec copy = *this;
    copy.default_value = std::move(text);
    copy.has_default = true;
    return copy;
}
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
ArgSpec ArgSpec::conflicting_with(std::vector<std::string> ids) const {
    ArgSpec copy = *this;
    copy.conflicts = std::move(ids);
    return copy;
}

const ArgSpec* CommandSpec::find_arg(std::string_view id) const {
    for (const auto& arg : args) {
        if (arg.id == id) return &arg;
    }
    return nullptr;
}

CommandSpec* CommandSpec::find_subcommand(std::string_view word) {
    return const_cast<CommandSpec*>(std::as_const(*this).find_subcommand(word));
}

const CommandSpec* CommandSpec::find_subcommand(std::string_view word) const {
    for (const auto& sub : subcommands) {
        if (sub.name == word) return &sub;
        for (const auto& alias : sub.aliases) {
            if (alias == word) return &sub;
        }
    }
    return nullptr;
}

ArgSpec flag(std::string id, std::string help) {
    ArgSpec arg;
    arg.long_name = hyphenated(id);
    arg.id = std::move(id);
    arg.kind = ValueKind::flag;
    arg.help = std::move(help);
    return arg;
}

ArgSpec option(std::string id, ValueKind kind, std::string help) {
    ArgSpec arg;
    arg.long_name = hyphenated(id);
    arg.value_name = upper(id);
    arg.id = std::move(id);
    arg.kind = kind;
    arg.help = std::move(help);
    return arg;
}

ArgSpec positional(std::string id, ValueKind kind, std::string help) {
    ArgSpec arg;
    arg.value_name = upper(id);
    arg.id = std::move(id);
    arg.kind = kind;
    arg.help = std::move(help);
    return arg;
}

std::vector<ArgSpec> reaching_globals(const CommandSpec& spec,
                                      const std::vector<ArgSpec>& from_above) {
    std::vector<ArgSpec> reaching;
    for (const auto& arg : from_above) {
        if (spec.find_arg(arg.id) == nullptr) reaching.push_back(arg);
    }
    return reaching;
}

std::vector<ArgSpec> globals_for_subcommands(const CommandSpec& spec,
                                             const std::vector<ArgSpec>& reaching) {
    std::vector<ArgSpec> below = reaching;
    for (const auto& arg : spec.args) {
        if (arg.global) below.push_back(arg);
    }
    return below;
}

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

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void complete_command(CommandSpec& spec) {
    if (spec.build == nullptr) return;
    CommandSpec built = spec.build();
    built.aliases = std::move(spec.aliases);
    spec = std::move(built);
}

void complete_grammar(CommandSpec& root) {
    for (auto& sub : root.subcommands) complete_command(sub);
}

CommandSpec quarn_grammar_outline() { return root_outline(); }

CommandSpec quarn_grammar() {
    CommandSpec root = root_outline();
    complete_grammar(root);
    return root;
}

}  // namespace quarn
