// The declaration of `logs` and its two analytical subcommands, stats and sql
// (see declaration.hpp). Without a subcommand `logs` reads rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cli/declaration.hpp"

namespace quarn {

namespace arg {
// Each id below matches a LogsArgs or subcommand field, and the value type is what read() gets.
// Filters with no default use OptText, and plain types are used where the grammar gives a default,
// requires the value or declares a flag.
inline constexpr Arg<std::uint64_t> k_buckets{"buckets"};
inline constexpr Arg<std::string> k_statement{"statement"};
// Kept apart from k_follow so that a read can tell an explicit no_follow from an absent follow.
// The grammar forbids giving both.
inline constexpr Arg<bool> k_no_follow{"no_follow"};
inline constexpr Arg<OptText> k_since{"since"};
inline constexpr Arg<OptText> k_until{"until"};
inline constexpr Arg<OptText> k_level{"level"};
inline constexpr Arg<OptText> k_source{"source"};
inline constexpr Arg<OptText> k_stream{"stream"};
inline constexpr Arg<OptText> k_process{"process"};
inline constexpr Arg<OptText> k_instance{"instance"};
inline constexpr Arg<OptText> k_q{"q"};
inline constexpr Arg<OptText> k_context{"context"};
inline constexpr Arg<bool> k_all{"all"};
inline constexpr Arg<OptText> k_resource{"resource"};
inline constexpr Arg<bool> k_platform{"platform"};
inline constexpr Arg<OptText> k_node{"node"};
inline constexpr Arg<OptText> k_component{"component"};
inline constexpr Arg<std::int64_t> k_limit{"limit"};
inline constexpr Arg<OptText> k_cursor{"cursor"};
inline constexpr Arg<bool> k_schema{"schema"};
inline constexpr Arg<bool> k_no_color{"no_color"};
inline constexpr Arg<bool> k_utc{"utc"};
}  // namespace arg

// LogsStats and LogsSql have no k_flow or run function. They are reached only through
// Logs::args.command, which run_logs receives.
struct LogsStats {
    static constexpr char k_name[] = "stats";
    std::uint64_t buckets = 60;

    static CommandSpec grammar();
    // When buckets is not given, it comes from the grammar's "60" default, which matches the
    // initializer.
    static LogsStats read(auto& r) { return {.buckets = r.get(arg::k_buckets)}; }
};
struct LogsSql {
    static constexpr char k_name[] = "sql";
    std::string statement;

    static CommandSpec grammar();
    // A required positional, so a successful parse always supplies it.
    static LogsSql read(auto& r) { return {.statement = r.get(arg::k_statement)}; }
};
using LogsCommand = std::variant<LogsStats, LogsSql>;

// Plain data carrying every logs option. Its initializers (limit 200, flags false) mirror the
// grammar's defaults for a default-built value, while read() sets every field from the parse.
struct LogsArgs {
    // nullopt when no subcommand was given, which is the case in which logs reads rows.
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
    // Signed, unlike buckets, as k_limit's type says. The grammar default is "200".
    std::int64_t limit = 200;
    OptText cursor;
    bool schema = false;
    bool no_color = false;
    bool utc = false;
};

// The `logs` command. Five endings, chosen in this order: the row schema,
// an analytical verb (stats, sql), context around the hits of a text search,
// a bounded read (one page and a result envelope) and a followed read (the
// page, then polls every two seconds until a read fails).
struct Logs;
// Declared ahead of Logs so that k_flow can name run_logs.
Result<Unit> run_logs(const Cli& cli, const Logs& command, const RunCtx& ctx);
struct Logs {
    static constexpr char k_name[] = "logs";
    static constexpr Flow<Logs> k_flow = run_logs;
    LogsArgs args;

    static CommandSpec grammar();
    // k_subcommand reads which of stats or sql the parse entered, as an optional variant. The
    // designated initializers must keep the member order of LogsArgs.
    static Logs read(auto& r) {
        return {.args = {.command = r.get(k_subcommand<std::optional<LogsCommand>>),
                         .follow = r.get(arg::k_follow),
                         .no_follow = r.get(arg::k_no_follow),
                         .since = r.get(arg::k_since),
                         .until = r.get(arg::k_until),
                         .level = r.get(arg::k_level),
                         .source = r.get(arg::k_source),
                         .stream = r.get(arg::k_stream),
                         .process = r.get(arg::k_process),
                         .instance = r.get(arg::k_instance),
                         .q = r.get(arg::k_q),
                         .context = r.get(arg::k_context),
                         .all = r.get(arg::k_all),
                         .resource = r.get(arg::k_resource),
                         .platform = r.get(arg::k_platform),
                         .node = r.get(arg::k_node),
                         .component = r.get(arg::k_component),
                         .limit = r.get(arg::k_limit),
                         .cursor = r.get(arg::k_cursor),
                         .schema = r.get(arg::k_schema),
                         .no_color = r.get(arg::k_no_color),
                         .utc = r.get(arg::k_utc)}};
    }
};

}  // namespace quarn
