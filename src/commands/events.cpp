#include "commands/events.hpp"

#include <cstdio>
#include <string>
#include <unordered_set>

#include "api/json_read.hpp"
#include "api/request.hpp"
#include "commands/app_prologue.hpp"
#include "commands/polling.hpp"

namespace quarn {

namespace {

// The keys printed so far; lives for the whole command and is never pruned.
using SeenEvents = std::unordered_set<std::string>;

std::string event_key(const json& event) {
    return std::to_string(read_int_or(event, "/at", 0)) + "-" + read_text_or(event, "/kind", "");
}

void print_event(const json& event, const RunCtx& ctx) {
    if (ctx.json) {
        write_stdout_line(compact_json(event));
        return;
    }
    say(ctx.json, read_text_or(event, "/kind", "") + "  " + read_text_or(event, "/message", ""));
}

// One poll: prints the answer's events not seen before and remembers them.
Result<Unit> print_new_events(const Session& session, const std::string& events_path,
                              SeenEvents& seen, const RunCtx& ctx) {
    auto answer = api_get(session, events_path);
    if (!answer) return Err{std::move(answer).error()};
    if (!answer->is_array()) return ok_unit;
    for (const auto& event : *answer) {
        if (seen.insert(event_key(event)).second) print_event(event, ctx);
    }
    return ok_unit;
}

}  // namespace

Result<Unit> run_events(const Events& command, const Cli& cli, const RunCtx& ctx) {
    auto target = run_app_prologue(cli, k_app_read_steps);
    if (!target) return Err{std::move(target).error()};
    const std::string events_path = target->path() + "/events";
    SeenEvents seen;
    for (;;) {
        if (auto polled = print_new_events(target->session, events_path, seen, ctx); !polled) {
            return polled;
        }
        if (!command.follow) break;
        // A pipe buffers standard output; a follower wants each poll's events
        // now, and output that no longer arrives ends the follow.
        if (auto flushed = flush_stdout(); !flushed) return flushed;
        sleep_for_poll();
    }
    emit_result(ctx, {{"app", target->app}, {"count", seen.size()}});
    return ok_unit;
}

}  // namespace quarn
