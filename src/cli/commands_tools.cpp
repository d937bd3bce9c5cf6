/*
 * Builds the grammars of the tool commands, most of which give help text for each argument. The
 * upgrade description is assembled at run time from k_default_cli_host. The credential helper's
 * spec is built like the others and then marked hidden.
 */
#include "cli/commands_tools.hpp"

#include "upgrade/defaults.hpp"

namespace quarn {

CommandSpec Docs::grammar() {
    return command_spec(k_name, "The complete machine-readable command + schema reference",
                        {flag(arg::k_full)});
}

// The about text is a std::string built by concatenation, since k_default_cli_host is joined onto
// a literal.
CommandSpec Upgrade::grammar() {
    return command_spec(
        k_name, "Update this CLI to the version published on " + std::string(k_default_cli_host),
        {
            flag(arg::k_check,
                 "Only report whether a newer version exists; change nothing. Exit 0 either way"),
            option(arg::k_version,
                   "Install this exact version instead of the published one (also allows going "
                   "back)"),
            flag(arg::k_force, "Reinstall even when the running version already matches"),
        });
}

// The required shell word is later matched exactly against k_completion_shells when the record is
// read.
CommandSpec Completions::grammar() {
    return command_spec(k_name, "Generate a shell completion script",
                        {positional(arg::k_shell).as_required()});
}

CommandSpec Skill::grammar() {
    return command_spec(
        k_name, "Print the bundled Claude Code skill, or install it into ~/.claude/skills",
        {
            flag(arg::k_install,
                 "Write the skill to the Claude Code skills dir instead of printing it"),
            option(arg::k_dir, "Target skill directory (default: ~/.claude/skills/quarn)"),
        });
}

// command_spec takes only a name, an about text and arguments, so `hidden` is set on the returned
// spec afterwards.
CommandSpec CredentialHelper::grammar() {
    CommandSpec helper = command_spec(
        k_name,
        "The Docker/Podman credential-helper protocol (hidden; normally reached via the "
        "`docker-credential-quarn` symlink, not invoked by name)",
        {positional(arg::k_verb, "One of: get | store | erase | list").as_required()});
    helper.hidden = true;
    return helper;
}

}  // namespace quarn
