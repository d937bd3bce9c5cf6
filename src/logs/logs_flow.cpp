/*
 * Runs the `logs` command: it gets the session, resolves the scope, builds the query and then
 * takes the first ending that applies. The schema needs neither session nor scope, so it is
 * printed before either is resolved; an analytical verb answers without the row feed being read;
 * context replaces the printing of the first page; otherwise the first page is printed and the
 * command either ends with a result envelope or hands the page to follow mode. One `now`, in whole
 * seconds converted to nanoseconds, serves the default window, the relative time flags, the
 * context distance and the start of following.
 */
#include "cli/records.hpp"
#include "output/output.hpp"

#include <unistd.h>

#include <cstdio>
#include <limits>

#include "api/request.hpp"
#include "api/session.hpp"
#include "commands/app_prologue.hpp"
#include "docs/reference_texts.hpp"
#include "logs/analytics_render.hpp"
#include "logs/context.hpp"
#include "logs/follow.hpp"
#include "logs/log_request.hpp"
#include "logs/log_row.hpp"
#include "logs/page_print.hpp"
#include "logs/time_spec.hpp"

namespace quarn {

namespace {

// One hour in nanoseconds, the lower bound used when no --since is given; the upper bound stays
// open.
constexpr std::int64_t k_default_window = 3600 * k_nanos_per_second;

// Analytical answers and the schema are written whole; a closed stream is
// not worth failing the command over.
void write_text(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

Result<Unit> print_schema(const RunCtx& ctx) {
    write_text(stdout, std::string(reference_text(ReferenceText::log_row_schema)) + "\n");
    emit_result(ctx, {{"schema", "printed"}});
    return ok_unit;
}

// Platform reads no app.toml and no project; the others resolve the project
// and, for the app scope, the app (app.toml optional).
Result<LogScope> resolve_scope(const Cli& cli, const LogsArgs& args) {
    // The platform scope runs no prologue, so it needs neither an app.toml nor a project.
    if (args.platform) return LogScope{PlatformScope{}};
    // --resource wins over --all (see the order of the returns below); with neither, the app scope
    // also resolves the app.
    const bool app_scope = !args.resource && !args.all;
    const PrologueSteps steps{
        .app_toml = AppTomlRule::optional,
        .app_name = app_scope ? AppNameSource::flag_or_file : AppNameSource::none,
        .last = app_scope ? PrologueStep::app : PrologueStep::project};
    auto target = run_app_prologue(cli, steps);
    if (!target) return Err{std::move(target).error()};
    if (args.resource) return LogScope{ResourceScope{target->project, *args.resource}};
    if (args.all) return LogScope{ProjectScope{target->project}};
    return LogScope{AppScope{target->project, target->app}};
}

Result<LogQuery> build_query(const LogsArgs& args, Instant now) {
    LogQuery query;
    if (args.level) {
        // One level flag fills both the text level and a minimum severity number.
        LevelFilter filter = parse_level_filter(*args.level);
        query.level = std::move(filter.level);
        query.severity_min = filter.severity_min;
    }
    if (args.since) {
        auto since = parse_time_arg(*args.since, now);
        // A time the parser rejects is a usage error, not a request failure.
        if (!since) return Err{make_error(ErrorKind::usage, since.error())};
        query.since = *since;
    }
    if (args.until) {
        auto until = parse_time_arg(*args.until, now);
        if (!until) return Err{make_error(ErrorKind::usage, until.error())};
        query.until = *until;
    }
    // Applied even when only --until is given. Example: with now at 10,000 s the default since is
    // 6,400 s, in nanoseconds.
    if (!query.since) query.since = now - k_default_window;
    query.source = args.source;
    query.stream = args.stream;
    query.process = args.process;
    query.instance = args.instance;
    query.component = args.component;
    query.node = args.node;
    query.q = args.q;
    query.cursor = args.cursor;
    // The limit is passed on as given; it also bounds the pages of context and the polls of follow
    // mode.
    query.limit = args.limit;
    return query;
}

// A time flag or a cursor makes the read bounded unless --follow says
// otherwise.
bool wants_follow(const LogsArgs& args) {
    // An explicit --follow wins over any bound; otherwise a time flag, a cursor or --no-follow
    // makes the read bounded. Example: `--since 1h` reads once, `--since 1h --follow` then
    // follows.
    if (args.follow) return true;
    return !args.since && !args.until && !args.cursor && !args.no_follow;
}

// The answer is printed from its text as it came: in JSON mode its compact
// form, or its rendering, goes out in pieces, never held whole beside it.
Result<Unit> run_verb(const Session& session, const LogScope& scope, const LogQuery& query,
                      const LogsCommand& verb, const RunCtx& ctx) {
    // The verb is chosen at compile time by whether its alternative has `buckets`: the histogram
    // is a GET of the stats path, the SQL statement a POST of the body.
    Result<std::string> answer = std::visit(
        [&](const auto& command) -> Result<std::string> {
            if constexpr (requires { command.buckets; }) {
                return api_get_text(session, stats_query_path(scope, query, command.buckets));
            } else {
                return api_post_text(session, "/v1/logs/query",
                                     analytics_body(scope, query, command.statement));
            }
        },
        verb);
    if (!answer) return Err{std::move(answer).error()};
    const CheckedJson text{*answer};
    const auto write_piece = [](std::string_view piece) {
        std::fwrite(piece.data(), 1, piece.size(), stdout);
    };
    // In JSON mode either verb is written as its compact JSON; otherwise the rendering depends on
    // which verb it was.
    if (ctx.json) {
        write_compact_json(json_root(text), write_piece);
        write_piece("\n");
    } else if (std::holds_alternative<LogsStats>(verb)) {
        write_stats(text, write_piece);
    } else {
        write_sql_table(text, write_piece);
    }
    // stdout is flushed before the meta line goes to stderr, so on a shared terminal the answer
    // comes first.
    std::fflush(stdout);
    if (auto line = scan_meta_line(text)) write_text(stderr, *line + "\n");
    return ok_unit;
}

// Saturates instead of overflowing: a difference that does not fit, or the lowest value whose
// negation would not, gives the largest value. Example: a = -5, b = 3 gives -8, returned as 8.
std::int64_t distance(Instant a, Instant b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference) ||
        difference == std::numeric_limits<std::int64_t>::min())
        return std::numeric_limits<std::int64_t>::max();
    return difference < 0 ? -difference : difference;
}

Result<Unit> run_context(const PageReader& read_page, const LogScope& scope, const LogQuery& query,
                         const LogPage& hits, const std::string& context, Instant now,
                         const PageOptions& options, const RunCtx& ctx) {
    // The spec is read relative to `now`; its distance from now becomes the width passed to
    // fetch_hit_context. Example: an instant 300 s before now gives 300 s in nanoseconds.
    auto instant = parse_time_spec(context, now);
    if (!instant) return Err{make_error(ErrorKind::usage, instant.error())};
    auto merged = fetch_hit_context(read_page, scope, hits, distance(*instant, now), query.limit);
    if (!merged) return Err{std::move(merged).error()};
    print_log_page(*merged, scope, query, options);
    emit_result(ctx, {{"context", context}, {"rows", merged->rows.size()}});
    return ok_unit;
}

}  // namespace

Result<Unit> run_logs(const Cli& cli, const Logs& logs, const RunCtx& ctx) {
    const LogsArgs& args = logs.args;
    if (args.schema) return print_schema(ctx);

    // Whole seconds only; the nanosecond digits are zero.
    const Instant now = static_cast<Instant>(now_unix_secs()) * k_nanos_per_second;
    auto session = require_session(cli.api);
    if (!session) return Err{std::move(session).error()};
    auto scope = resolve_scope(cli, args);
    if (!scope) return Err{std::move(scope).error()};
    auto query = build_query(args, now);
    if (!query) return Err{std::move(query).error()};
    const bool follow = wants_follow(args);
    // Colour only when not turned off and stdout is a terminal, so piped output carries no escape
    // codes.
    const PageOptions options{.json = ctx.json,
                              .colour = !args.no_color && ::isatty(STDOUT_FILENO) == 1,
                              .utc = args.utc};

    // A verb returns before the row feed is read, so the follow decision does not apply to it.
    if (args.command) return run_verb(*session, *scope, *query, *args.command, ctx);

    // Captures the session by reference; the reader is used only within this call.
    const PageReader read_page = [&](const std::string& path) {
        return api_get_page(*session, path);
    };
    auto page = read_page(logs_query_path(*scope, *query));
    if (!page) return Err{std::move(page).error()};
    // --context takes effect only with --q; the hits of the first page are then shown with their
    // context instead of the page itself.
    if (args.q && args.context)
        return run_context(read_page, *scope, *query, *page, *args.context, now, options, ctx);

    print_log_page(*page, *scope, *query, options);
    if (!follow) {
        // The cursor in the envelope is where a later --cursor read would go on.
        emit_result(ctx, {{"cursor", page->cursor ? json(*page->cursor) : json(nullptr)},
                          {"partial", page_is_partial(*page)},
                          {"rows", page->rows.size()}});
        return ok_unit;
    }
    WaitOptions wait = wait_options(ctx);
    // follow_logs hands each round's session to read_fresh, so the reader is given a session
    // rather than capturing this one.
    wait.session = stored_session(cli.api, *session);
    const SessionPageReader read_fresh = [](const Session& fresh, const std::string& path) {
        return api_get_page(fresh, path);
    };
    // The query moves into follow mode, which resumes from the newest time of the first page or
    // from `now` when it has none.
    return follow_logs(read_fresh, wait, *scope, *std::move(query), start_follow(*page, now),
                       options);
}

}  // namespace quarn
