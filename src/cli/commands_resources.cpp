/*
 * Builds the grammars of the secrets, domains and projects commands. Each parent uses parent_spec,
 * which makes a subcommand mandatory, and Alternatives<...>::grammars(), which builds every
 * child's spec along with the parent in the order of the variant's alternatives. The leaf specs
 * only declare their positionals and the shared --stage flag.
 */
#include "cli/commands_resources.hpp"

namespace quarn {

CommandSpec SecretsList::grammar() {
    return command_spec(k_name, "List the app's secret key names (never values)");
}
// The value name "KEY=VALUE" replaces the "PAIRS" that positional_spec would derive from the id.
// Because k_pairs is Texts, every pair given reaches the record in order.
CommandSpec SecretsSet::grammar() {
    return command_spec(
        k_name, "Set one or more `KEY=VALUE` secrets (redeploys unless --stage)",
        {positional(arg::k_pairs).with_value_name("KEY=VALUE").as_required(), flag(arg::k_stage)});
}
// As in set, `stage` is read as a plain bool flag, so its absence means false.
CommandSpec SecretsUnset::grammar() {
    return command_spec(k_name, "Remove a secret key (redeploys unless --stage)",
                        {positional(arg::k_key).as_required(), flag(arg::k_stage)});
}
CommandSpec SecretsImport::grammar() {
    return command_spec(k_name, "Import KEY=VALUE lines from stdin (a `.env` file)",
                        {flag(arg::k_stage)});
}
CommandSpec Secrets::grammar() {
    return parent_spec(k_name, "Manage the app's secrets (project secret `app-<name>`)",
                       Alternatives<SecretsCommand>::grammars());
}

namespace {

// Shared by add, remove and check so that all three declare the same required "host" positional.
// Each call returns a fresh ArgSpec for its own spec.
ArgSpec host_positional() { return positional(arg::k_host).as_required(); }

}  // namespace

// The domain subcommands carry an empty about text; only the parent has a description.
CommandSpec DomainsList::grammar() { return command_spec(k_name, ""); }
CommandSpec DomainsAdd::grammar() { return command_spec(k_name, "", {host_positional()}); }
CommandSpec DomainsRemove::grammar() { return command_spec(k_name, "", {host_positional()}); }
CommandSpec DomainsCheck::grammar() { return command_spec(k_name, "", {host_positional()}); }
CommandSpec Domains::grammar() {
    return parent_spec(k_name, "Manage the app's custom domains",
                       Alternatives<DomainsCommand>::grammars());
}

// The positional's id is "project", the id that ProjectsUse::read looks up through k_project_name.
CommandSpec ProjectsUse::grammar() {
    return command_spec(k_name, "Set the default project for this machine",
                        {positional(arg::k_project_name).as_required()});
}
CommandSpec ProjectsList::grammar() { return command_spec(k_name, "List your projects"); }
// Like the other parents, projects marks a subcommand as required, and its children are built in
// variant order.
CommandSpec Projects::grammar() {
    return parent_spec(k_name, "Project context", Alternatives<ProjectsCommand>::grammars());
}

}  // namespace quarn
