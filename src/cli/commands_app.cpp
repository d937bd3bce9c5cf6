/*
 * Builds the grammar of the single-app commands. Most of them take no arguments, so their
 * command_spec calls pass just the name and help text, and their read() in the header returns an
 * empty struct.
 */
#include "cli/commands_app.hpp"

namespace quarn {

CommandSpec Status::grammar() {
    return command_spec(k_name, "Phase, version, replicas ready, URL");
}

CommandSpec Open::grammar() { return command_spec(k_name, "Print (or open) the app's URL"); }

CommandSpec Releases::grammar() {
    return command_spec(k_name, "Release history: version, image, who, when, outcome");
}

CommandSpec Rollback::grammar() {
    // The target version is an optional integer with no default. When it is left out, Rollback::to
    // is nullopt.
    return command_spec(k_name,
                        "Roll back to an earlier version (new deployment from an old snapshot)",
                        {option(arg::k_to)});
}

CommandSpec Destroy::grammar() {
    return command_spec(k_name, "Destroy the app (level-triggered teardown)", {flag(arg::k_yes)});
}

CommandSpec Validate::grammar() {
    return command_spec(k_name, "Lint app.toml (+ required fields per kind)");
}

CommandSpec Diff::grammar() {
    return command_spec(k_name, "Diff app.toml against the server's desired state");
}

CommandSpec Events::grammar() {
    return command_spec(k_name, "The reconciler timeline for the app",
                        {flag(arg::k_follow).with_short('f')});
}

CommandSpec Doctor::grammar() {
    return command_spec(k_name, "Connectivity, auth, and DNS checks for the app");
}

CommandSpec Sizes::grammar() { return command_spec(k_name, "The instance-size catalog"); }

// Neither option is required or defaulted, so a parse with neither succeeds and both fields of
// Scale stay empty.
CommandSpec Scale::grammar() {
    return command_spec(k_name,
                        "Server-side patch of replicas / size (the imperative escape hatch)",
                        {option(arg::k_replicas), option(arg::k_size)});
}

// The job command is a positional marked trailing and is read into Run::command as a list of
// words. The help text gives the expected form, with `--` before the command.
CommandSpec Run::grammar() {
    return command_spec(
        k_name,
        "Run a one-off job for the app (a settled run, e.g. a migration): `quarn run "
        "[--image REF] -- cmd`",
        {option(arg::k_image),
         positional(arg::k_job_command, "The command to run (after `--`)").as_trailing()});
}

CommandSpec Runs::grammar() {
    return command_spec(k_name, "List the app's one-off runs (history)");
}

}  // namespace quarn
