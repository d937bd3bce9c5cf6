// The parsed command line as plain records. One variant of `Commands` per
// command, in the command tree's order: a variant's index is also the index of
// the command's name in `k_command_names` and of its arm in the dispatch.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarn {

using OptText = std::optional<std::string>;
using Texts = std::vector<std::string>;

// ---- logs ----------------------------------------------------------------
struct LogsStats {
    std::uint64_t buckets = 60;
};
struct LogsSql {
    std::string statement;
};
using LogsCommand = std::variant<LogsStats, LogsSql>;

struct LogsArgs {
    std::optional<LogsCommand> command;
    bool follow = false;
    bool no_follow = false;
    OptText since;
    OptText until;
    OptText level;
    OptText source;
    OptText stream;
    OptText process;
    OptText instance;
    OptText q;
    OptText context;
    bool all = false;
    OptText resource;
    bool platform = false;
    OptText node;
    OptText component;
    std::int64_t limit = 200;
    OptText cursor;
    bool schema = false;
    bool no_color = false;
    bool utc = false;
};

// ---- secrets / domains / projects -----------------------------------------
struct SecretsList {};
struct SecretsSet {
    Texts pairs;
    bool stage = false;
};
struct SecretsUnset {
    std::string key;
    bool stage = false;
};
struct SecretsImport {
    bool stage = false;
};
using SecretsCommand = std::variant<SecretsList, SecretsSet, SecretsUnset, SecretsImport>;

struct DomainsList {};
struct DomainsAdd {
    std::string host;
};
struct DomainsRemove {
    std::string host;
};
struct DomainsCheck {
    std::string host;
};
using DomainsCommand = std::variant<DomainsList, DomainsAdd, DomainsRemove, DomainsCheck>;

struct ProjectsUse {
    std::string project;
};
struct ProjectsList {};
using ProjectsCommand = std::variant<ProjectsUse, ProjectsList>;

// ---- pg --------------------------------------------------------------------
struct PgCreate {
    std::string name;
    std::string offering = "postgres";
    std::string plan = "dev";
    OptText network;
    Texts security_group;
    OptText topology;
    OptText persistence;
    OptText fsync;
    bool auto_failover = false;
    std::optional<std::uint64_t> failover_after;
    bool detach = false;
};
struct PgFailover {
    std::string name;
    std::string state;
    std::optional<std::uint64_t> after;
};
struct PgList {};
struct PgUri {
    std::string name;
};
struct PgAttach {
    std::string name;
};
struct PgDestroy {
    std::string name;
    bool yes = false;
};
using PgCommand = std::variant<PgCreate, PgFailover, PgList, PgUri, PgAttach, PgDestroy>;

enum class CompletionShell { Bash, Elvish, Fish, PowerShell, Zsh };

// ---- the thirty commands --------------------------------------------------
struct Login {
    OptText email;
    bool no_browser = false;
};
struct Logout {};
struct Whoami {};
struct ConfigureDocker {
    std::string registry;
};
struct Init {
    OptText name;
    OptText image;
    std::optional<std::int64_t> port;
    std::string kind = "web";
};
struct Launch {
    OptText name;
    OptText image;
    std::optional<std::int64_t> port;
    std::string kind = "web";
    bool detach = false;
    std::string timeout = "5m";
};
struct Deploy {
    OptText image;
    bool detach = false;
    std::string timeout = "5m";
};
struct Status {};
struct Logs {
    LogsArgs args;
};
struct Open {};
struct Releases {};
struct Rollback {
    std::optional<std::int64_t> to;
};
struct Destroy {
    bool yes = false;
};
struct Validate {};
struct Diff {};
struct Events {
    bool follow = false;
};
struct Doctor {};
struct Docs {
    bool full = false;
};
struct Sizes {};
struct Scale {
    std::optional<std::int64_t> replicas;
    OptText size;
};
struct Run {
    OptText image;
    Texts command;
};
struct Runs {};
struct Secrets {
    SecretsCommand command;
};
struct Domains {
    DomainsCommand command;
};
struct Projects {
    ProjectsCommand command;
};
struct Pg {
    PgCommand command;
};
struct Upgrade {
    bool check = false;
    OptText version;
    bool force = false;
};
struct Completions {
    CompletionShell shell = CompletionShell::Bash;
};
struct Skill {
    bool install = false;
    OptText dir;
};
struct CredentialHelper {
    std::string verb;
};

using Commands = std::variant<Login, Logout, Whoami, ConfigureDocker, Init, Launch, Deploy, Status,
                              Logs, Open, Releases, Rollback, Destroy, Validate, Diff, Events,
                              Doctor, Docs, Sizes, Scale, Run, Runs, Secrets, Domains, Projects, Pg,
                              Upgrade, Completions, Skill, CredentialHelper>;

inline constexpr std::array<std::string_view, 30> k_command_names = {
    "login",    "logout",
    "whoami",   "configure-docker",
    "init",     "launch",
    "deploy",   "status",
    "logs",     "open",
    "releases", "rollback",
    "destroy",  "validate",
    "diff",     "events",
    "doctor",   "docs",
    "sizes",    "scale",
    "run",      "runs",
    "secrets",  "domains",
    "projects", "pg",
    "upgrade",  "completions",
    "skill",    "credential-helper",
};
static_assert(std::variant_size_v<Commands> == k_command_names.size());

inline std::string_view command_name(const Commands& command) {
    return k_command_names[command.index()];
}

// The parsed command line: the four global options and the chosen command.
struct Cli {
    bool json = false;
    OptText api;
    OptText project;
    OptText app;
    Commands command;
};

}  // namespace quarn
