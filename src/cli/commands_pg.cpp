/*
 * Builds the grammar of `pg`, the managed-database command: a parent whose subcommands are the
 * grammars of PgCommand's alternatives, each declared with its own options. The options that fix
 * the instance's shape (offering, plan, topology, persistence, fsync, auto failover and its delay)
 * appear only in create's grammar. PgFailover carries its own state and delay arguments, and a
 * shared helper provides the database name for the rest.
 */
#include "cli/commands_pg.hpp"

namespace quarn {

namespace {

// The bare, required database name, shared by failover, uri, attach and destroy. Create declares
// the same positional itself so that it can carry help text.
ArgSpec database_positional() { return positional(arg::k_database).as_required(); }

}  // namespace

// Only offering and plan have grammar defaults ("postgres" and "dev"). Network, topology,
// persistence, fsync and failover_after stay empty when omitted, and security_group is repeatable,
// so it may appear any number of times, including none. The value names (SG, SHAPE, MODE, WHEN,
// SECONDS) only label the values in help.
CommandSpec PgCreate::grammar() {
    return command_spec(
        k_name,
        "Order a managed database and wire a private endpoint into your network (waits until "
        "ready)",
        {
            positional(arg::k_database, "The database name (a DNS label)").as_required(),
            option(arg::k_offering,
                   "The catalog offering to order — the engine (default: postgres; `valkey` for "
                   "the in-memory one)")
                .with_default("postgres"),
            option(arg::k_plan, "The plan (default: dev)").with_default("dev"),
            option(arg::k_network,
                   "The network to expose the endpoint in (default: the project's app network)"),
            option(arg::k_security_group,
                   "Tenant security group gating the endpoint VIP (repeatable, ADR-0053). Only the "
                   "group's INBOUND rules apply — e.g. \"allow tcp/5432 from <app-server-SG>\". "
                   "Omit ⇒ no VIP-level filtering (the DB's own provider-side groups still govern "
                   "its egress + non-endpoint traffic)")
                .with_value_name("SG")
                .as_repeatable(),
            option(arg::k_topology,
                   "How many nodes, and who decides a failover (ADR-0061 §2 — engines that offer "
                   "a choice): `single` (one node) or `replica` (a second node you promote "
                   "yourself). Fixed for the life of the instance")
                .with_value_name("SHAPE"),
            option(arg::k_persistence,
                   "What survives a restart (ADR-0061 §3): `none` (pure cache — comes back empty), "
                   "`snapshot`, `aof`, or `aof+snapshot`. Fixed for the life of the instance")
                .with_value_name("MODE"),
            option(arg::k_fsync,
                   "How often the append-only log is flushed: `everysec` (default), `always`, or "
                   "`no`")
                .with_value_name("WHEN"),
            flag(arg::k_auto_failover,
                 "Let the platform promote the replica by itself when the primary stops answering "
                 "(ADR-0061 §7a, `--topology replica` only). The unreplicated tail is discarded "
                 "without being asked. Unlike the flags above this one can be changed later: "
                 "`quarn db failover <name>`"),
            option(arg::k_failover_after,
                   "How long the primary must be unreachable before an automatic failover "
                   "promotes, in seconds (default 20; 0 = as soon as the replica confirms it)")
                .with_value_name("SECONDS"),
            flag(arg::k_detach, "Don't wait for Ready — return once the order is placed"),
        });
}

// Two required positionals in order, the database and then the state, followed by an optional
// delay. The accepted state values appear only in help text here.
CommandSpec PgFailover::grammar() {
    CommandSpec failover = command_spec(
        k_name, "Turn automatic failover on or off for a running database (ADR-0061 §7a)",
        {
            database_positional(),
            positional(arg::k_state, "`on` or `off`").as_required(),
            option(arg::k_after,
                   "How long the primary must be unreachable before promoting, in seconds (with "
                   "`on`)")
                .with_value_name("SECONDS"),
        });
    // Set after construction, because command_spec takes no long text. As LibraryParse::long_help
    // describes, `--help` shows this long_about while `-h` shows the short description.
    failover.long_about =
        "Turn automatic failover on or off for a running database (ADR-0061 §7a).\n\nThe only "
        "ordered setting that can be changed while the database serves: it decides who promotes, "
        "not how the data is stored, so nothing has to be rebuilt for it to take effect.";
    return failover;
}

CommandSpec PgList::grammar() {
    return command_spec(k_name, "List managed databases in this project");
}

// Takes only the database name. The help text warns that the output reveals the credential secret.
CommandSpec PgUri::grammar() {
    return command_spec(k_name, "Show a database's connection URI (reveals the credential secret)",
                        {database_positional()});
}

CommandSpec PgAttach::grammar() {
    return command_spec(k_name,
                        "Print the credential secret name + key to reference from an app "
                        "(`DATABASE_URL` via secretKeyRef)",
                        {database_positional()});
}

// Destroy pairs the name with the yes flag, the same flag id that the app destroy command uses.
CommandSpec PgDestroy::grammar() {
    return command_spec(k_name,
                        "Delete a managed database (drops the endpoint + credential secret)",
                        {database_positional(), flag(arg::k_yes)});
}

// Uses parent_spec rather than command_spec: pg takes no arguments of its own, only the
// subcommands built from PgCommand's alternatives.
CommandSpec Pg::grammar() {
    return parent_spec(
        k_name,
        "Managed databases (ADR-0047): order one next to your app and get a connection string. "
        "`--offering` picks the engine — `postgres` by default, `valkey` for the in-memory one",
        Alternatives<PgCommand>::grammars());
}

}  // namespace quarn
