/*
 * Fetches an app's event list once, or keeps polling it under `--follow`, printing only events
 * whose key was not seen before. Every poll goes through print_new_events, which records keys in
 * SeenEvents and then trims them with forget_oldest. The count printed over all rounds becomes the
 * result.
 */
#include "commands/events.hpp"

#include <iterator>
#include <set>
#include <string>

#include "api/json_read.hpp"
#include "api/request.hpp"
#include "api/wait.hpp"
#include "commands/app_prologue.hpp"

namespace quarn {

namespace {

SeenEvents::Key event_key(const json& event) {
    // A missing `at` reads as 0 and a missing `kind` as "", so events missing both share one key
    // and only the first prints.
    return {read_int_or(event, "/at", 0), read_text_or(event, "/kind", "")};
}

void print_event(const json& event, const RunCtx& ctx) {
    if (ctx.json) {
        write_stdout_line(compact_json(event));
        return;
    }
    say(ctx.json, read_text_or(event, "/kind", "") + "  " + read_text_or(event, "/message", ""));
}

void forget_oldest(SeenEvents& seen, const std::set<SeenEvents::Key>& returned) {
    // Walks from the oldest key, erasing keys the last answer did not return until the size is
    // back at the limit. With limit 2, keys {1,2,3} and returned {1}: 1 is kept, 2 is erased, and
    // the walk stops at {1,3}. When the answer alone holds more keys than the limit, the set stays
    // larger.
    for (auto it = seen.keys.begin(); seen.keys.size() > seen.limit && it != seen.keys.end();) {
        it = returned.contains(*it) ? std::next(it) : seen.keys.erase(it);
    }
}

}  // namespace

std::size_t print_new_events(const json& answer, SeenEvents& seen, const RunCtx& ctx) {
    if (!answer.is_array()) return 0;
    std::set<SeenEvents::Key> returned;
    std::size_t printed = 0;
    for (const auto& event : answer) {
        SeenEvents::Key key = event_key(event);
        returned.insert(key);
        // A key already in the set, including one repeated in the same answer, is not printed
        // again.
        if (!seen.keys.insert(std::move(key)).second) continue;
        print_event(event, ctx);
        ++printed;
    }
    forget_oldest(seen, returned);
    return printed;
}

// With `follow` it returns only by failing.
Result<Unit> run_events(const Cli& cli, const Events& command, const RunCtx& ctx) {
    auto target = run_app_prologue(cli, k_app_read_steps);
    if (!target) return Err{std::move(target).error()};
    const std::string events_path = target->path() + "/events";
    SeenEvents seen;
    std::size_t printed = 0;
    WaitOptions wait = wait_options(ctx);
    wait.session = stored_session(cli.api, target->session);
    auto waited = run_wait(wait, [&](const Session& session) -> Result<Round> {
        auto answer = api_get(session, events_path);
        if (!answer) return Err{std::move(answer).error()};
        // The count adds up across every round of a follow.
        printed += print_new_events(*answer, seen, ctx);
        return command.follow ? Round::again : Round::done;
    });
    if (!waited) return Err{std::move(waited).error()};
    emit_result(ctx, {{"app", target->app}, {"count", printed}});
    return ok_unit;
}

}  // namespace quarn
