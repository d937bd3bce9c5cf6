/*
 * Builds the parser grammar of the account and setup commands. Each grammar() gives a CommandSpec
 * of name, help text and arguments, and the read() beside it in the header turns a parse back into
 * that command's struct by asking for the same Arg constants. Small helpers build the options that
 * init, launch and deploy share, so their names and defaults stay identical.
 */
#include "cli/commands_account.hpp"

#include "registry/defaults.hpp"

namespace quarn {

CommandSpec Login::grammar() {
    return command_spec(
        k_name, "Log in via your identity provider (browser), through the zuzuzo broker",
        {
            option(arg::k_email),
            flag(arg::k_no_browser,
                 "Don't open/expect a local browser — print a URL to open on any device and "
                 "poll for the result. Auto-enabled over SSH. Use this for remote/headless "
                 "shells where the loopback callback can't reach your terminal"),
        });
}

CommandSpec Logout::grammar() {
    return command_spec(k_name, "Clear the cached login (best-effort server-side revoke)");
}

CommandSpec Whoami::grammar() {
    return command_spec(k_name, "Show the current identity / auth mode");
}

// Because the option has a default, a parse always yields a registry, which is why
// ConfigureDocker::registry is a plain string rather than OptText.
CommandSpec ConfigureDocker::grammar() {
    return command_spec(
        k_name, "Wire docker up to authenticate to the registry via quarn",
        {option(arg::k_registry).with_default(std::string(k_default_registry_host))});
}

namespace {

// Options that several commands share.
ArgSpec port_option() { return option(arg::k_port); }
// The defaults here are text, and they must agree with the member initializers of Init, Launch and
// Deploy ("web" and "5m").
ArgSpec kind_option() { return option(arg::k_kind).with_default("web"); }
ArgSpec timeout_option() { return option(arg::k_timeout).with_default("5m"); }

}  // namespace

CommandSpec Init::grammar() {
    return command_spec(
        k_name, "Write an `app.toml` in the current directory (no server effects)",
        {option(arg::k_app_name), option(arg::k_image), port_option(), kind_option()});
}

CommandSpec Launch::grammar() {
    return command_spec(k_name, "Sugar: `init` + `deploy` (the < 5-min demo)",
                        {option(arg::k_app_name), option(arg::k_image), port_option(),
                         kind_option(), flag(arg::k_detach), timeout_option()});
}

CommandSpec Deploy::grammar() {
    return command_spec(k_name,
                        "Deploy the app.toml spec (create-or-update), stream events → converged",
                        {option(arg::k_image), flag(arg::k_detach), timeout_option()});
}

}  // namespace quarn
