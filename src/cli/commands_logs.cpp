/*
 * Builds the grammar of `logs`: one command with the row-reading options, to which the stats and
 * sql subcommands are attached afterwards. Most options go through global_text or as_global, and
 * follow, no_follow and schema are the only ones of logs declared without it. The text defaults
 * given here (buckets 60, limit 200) must agree with the member initializers in LogsStats and
 * LogsArgs, which describe the same values for a default-built struct.
 */
#include "cli/commands_logs.hpp"

#include <utility>

namespace quarn {

CommandSpec LogsStats::grammar() {
    // Stats takes only its bucket count. The default is given as text and read back as
    // std::uint64_t, and the initializer of LogsStats::buckets is the same 60.
    return command_spec(
        k_name, "Histogram + facet counts for the window instead of rows",
        {option(arg::k_buckets, "Time buckets in the histogram").with_default("60")});
}

CommandSpec LogsSql::grammar() {
    // The statement is a required positional, so `logs sql` without one comes back from the parser
    // as a usage error rather than as an empty query.
    return command_spec(
        k_name,
        "Read-only SQL over the window. The table is `logs`; `attr(attributes,'key')` reads one "
        "extracted field. Example: `quarn logs sql \"SELECT attr(attributes,'path') route, "
        "count(*) n FROM logs GROUP BY 1\"`",
        {positional(arg::k_statement, "The statement. SELECT/WITH only").as_required()});
}

namespace {

// Builds every optional text filter of logs: an option with help text, marked global.
ArgSpec global_text(Arg<OptText> id, std::string help) {
    return option(id, std::move(help)).as_global();
}

}  // namespace

// The conflicts are declared in the grammar: follow with no_follow, and platform with all, process
// or instance. The parser therefore rejects these pairs before run_logs sees them.
CommandSpec Logs::grammar() {
    CommandSpec logs = command_spec(
        k_name,
        "The app's logs — tail by default; a time flag switches to query mode (ADR-0062 S2)",
        {
            flag(arg::k_follow, "Follow the tail. The default when no time flag is given")
                .with_short('f'),
            flag(arg::k_no_follow, "Print matching rows and exit, even without a time flag")
                .conflicting_with(arg::k_follow),
            global_text(arg::k_since,
                        "Lower time bound: a duration (`2h`, `30m`, `7d`) or an RFC-3339 instant. "
                        "Implies --no-follow"),
            global_text(arg::k_until, "Upper time bound, same forms. Implies --no-follow"),
            global_text(arg::k_level, "Exact level (`error`) or a minimum (`warn+`)"),
            global_text(arg::k_source, "Record origin: container | kernel | console | app"),
            global_text(arg::k_stream, "Container stream: stdout | stderr"),
            global_text(arg::k_process,
                        "One process of the app (the container name: web, worker, …)"),
            global_text(arg::k_instance,
                        "One instance: the replica ordinal (`2`) or a full resource id"),
            global_text(arg::k_q,
                        "Server-side text match over the body AND the extracted attributes")
                .with_long("query")
                .with_short('q'),
            global_text(
                arg::k_context,
                "With -q: also fetch ±this window of the same stream around each hit (`30s`)"),
            flag(arg::k_all,
                 "Read the whole project instead of one app (every resource, one time axis)")
                .as_global(),
            global_text(arg::k_resource,
                        "Read one resource id (pod-… / ctr-…) instead of the app scope"),
            flag(arg::k_platform,
                 "Operator scope (ADR-0062 D8): the platform's OWN infra plane — reconciler "
                 "narration plus the node daemons. The `journalctl`-over-SSH replacement; needs "
                 "fleet-wide read")
                .as_global()
                .conflicting_with(arg::k_all, arg::k_process, arg::k_instance),
            global_text(arg::k_node, "Operator filter: only records shipped from this node"),
            global_text(arg::k_component,
                        "Operator filter: only records from this platform component (ebpf | vmm "
                        "| scheduler | …)"),
            option(arg::k_limit).with_default("200").as_global(),
            global_text(arg::k_cursor, "Continue a truncated page (the cursor printed on stderr)"),
            flag(arg::k_schema, "Print the JSON-Schema of a --json row and exit"),
            flag(arg::k_no_color).as_global(),
            flag(arg::k_utc, "Absolute UTC timestamps instead of HH:MM:SS").as_global(),
        });
    // command_spec is given only the name, help and arguments here, so the subcommands are set
    // afterwards from the alternatives of LogsCommand, which are stats and sql.
    logs.subcommands = Alternatives<LogsCommand>::grammars();
    return logs;
}

}  // namespace quarn
