// The declarations of the commands that manage what belongs to an app or an
// account beside its deployment: secrets, domains, projects (see
// declaration.hpp). Each needs one of its subcommands.
#pragma once

#include <string>
#include <variant>

#include "cli/declaration.hpp"

namespace quarn {

namespace arg {
// Read as Texts: every KEY=VALUE word in command-line order, or an empty list.
inline constexpr Arg<Texts> k_pairs{"pairs"};
inline constexpr Arg<std::string> k_key{"key"};
// The same identifier serves set, unset and import; each of them reads it as a bool flag.
inline constexpr Arg<bool> k_stage{"stage"};
inline constexpr Arg<std::string> k_host{"host"};
// The id "project" differs from the C++ name; FieldReader and Matches look arguments up only by
// id.
inline constexpr Arg<std::string> k_project_name{"project"};
}  // namespace arg

// ---- secrets -----------------------------------------------------------------
struct SecretsList {
    // With no fields, read ignores the reader, so converting `secrets list` cannot fail.
    static constexpr char k_name[] = "list";
    static CommandSpec grammar();
    static SecretsList read(auto&) { return {}; }
};
struct SecretsSet {
    static constexpr char k_name[] = "set";
    Texts pairs;
    bool stage = false;

    static CommandSpec grammar();
    // pairs is read before stage, so a failure on pairs is the one reported.
    static SecretsSet read(auto& r) {
        return {.pairs = r.get(arg::k_pairs), .stage = r.get(arg::k_stage)};
    }
};
// key is a required std::string, so a missing key fails the conversion and leaves key empty.
struct SecretsUnset {
    static constexpr char k_name[] = "unset";
    std::string key;
    bool stage = false;

    static CommandSpec grammar();
    static SecretsUnset read(auto& r) {
        return {.key = r.get(arg::k_key), .stage = r.get(arg::k_stage)};
    }
};
// import reads nothing but --stage.
struct SecretsImport {
    static constexpr char k_name[] = "import";
    bool stage = false;

    static CommandSpec grammar();
    static SecretsImport read(auto& r) { return {.stage = r.get(arg::k_stage)}; }
};
using SecretsCommand = std::variant<SecretsList, SecretsSet, SecretsUnset, SecretsImport>;

struct Secrets;
// Declared ahead of Secrets so that k_flow can name it before the record is complete.
Result<Unit> run_secrets(const Cli& cli, const Secrets& command, const RunCtx& ctx);
// When no subcommand was chosen, the reader records the missing-subcommand text and returns a
// default SecretsList, the first alternative. A read name matching none of the four k_names yields
// "the subcommand '...' wasn't recognized".
struct Secrets {
    static constexpr char k_name[] = "secrets";
    static constexpr Flow<Secrets> k_flow = run_secrets;
    SecretsCommand command;

    static CommandSpec grammar();
    static Secrets read(auto& r) { return {.command = r.get(k_subcommand<SecretsCommand>)}; }
};

// ---- domains -----------------------------------------------------------------
struct DomainsList {
    static constexpr char k_name[] = "list";
    static CommandSpec grammar();
    static DomainsList read(auto&) { return {}; }
};
// add, remove and check each read the same "host" identifier that host_positional declares.
struct DomainsAdd {
    static constexpr char k_name[] = "add";
    std::string host;

    static CommandSpec grammar();
    static DomainsAdd read(auto& r) { return {.host = r.get(arg::k_host)}; }
};
struct DomainsRemove {
    static constexpr char k_name[] = "remove";
    std::string host;

    static CommandSpec grammar();
    static DomainsRemove read(auto& r) { return {.host = r.get(arg::k_host)}; }
};
struct DomainsCheck {
    static constexpr char k_name[] = "check";
    std::string host;

    static CommandSpec grammar();
    static DomainsCheck read(auto& r) { return {.host = r.get(arg::k_host)}; }
};
using DomainsCommand = std::variant<DomainsList, DomainsAdd, DomainsRemove, DomainsCheck>;

struct Domains;
// Declared ahead of Domains for the same reason as run_secrets: k_flow must name it.
Result<Unit> run_domains(const Cli& cli, const Domains& command, const RunCtx& ctx);
// A failed subcommand read leaves a default DomainsList, the first alternative of DomainsCommand.
struct Domains {
    static constexpr char k_name[] = "domains";
    static constexpr Flow<Domains> k_flow = run_domains;
    DomainsCommand command;

    static CommandSpec grammar();
    static Domains read(auto& r) { return {.command = r.get(k_subcommand<DomainsCommand>)}; }
};

// ---- projects ----------------------------------------------------------------
struct ProjectsUse {
    static constexpr char k_name[] = "use";
    std::string project;

    static CommandSpec grammar();
    // project is filled from the "project" id, and is empty when the conversion fails.
    static ProjectsUse read(auto& r) { return {.project = r.get(arg::k_project_name)}; }
};
struct ProjectsList {
    static constexpr char k_name[] = "list";
    static CommandSpec grammar();
    static ProjectsList read(auto&) { return {}; }
};
using ProjectsCommand = std::variant<ProjectsUse, ProjectsList>;

struct Projects;
Result<Unit> run_projects(const Cli& cli, const Projects& command, const RunCtx& ctx);
// ProjectsUse is the first alternative, so a failed subcommand read yields a ProjectsUse with an
// empty project.
struct Projects {
    static constexpr char k_name[] = "projects";
    static constexpr Flow<Projects> k_flow = run_projects;
    ProjectsCommand command;

    static CommandSpec grammar();
    static Projects read(auto& r) { return {.command = r.get(k_subcommand<ProjectsCommand>)}; }
};

}  // namespace quarn
