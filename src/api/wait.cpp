#include "api/wait.hpp"

#include <memory>
#include <thread>

namespace quarn {

namespace {

bool passed(const WaitOptions& options) {
    return options.deadline && options.time.now() > *options.deadline;
}

// What the command printed is seen while it waits, also through a pipe;
// output that no longer arrives ends the wait instead of polling for ever.
Result<Unit> pause(const WaitOptions& options) {
    if (auto flushed = flush_stdout(); !flushed) return flushed;
    options.time.sleep(options.interval);
    return ok_unit;
}

Result<Session> session_for_round(const WaitOptions& options) {
    if (!options.session) return Session{};
    return options.session();
}

}  // namespace

WaitTime system_wait_time() {
    // std::this_thread::sleep_for resumes after a signal interrupts it, so
    // the full pause always passes.
    return WaitTime{[] { return WaitClock::now(); },
                    [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

WaitClock::time_point deadline_after(WaitClock::time_point start, std::int64_t secs) {
    if (secs <= 0) return start;
    const auto left = WaitClock::time_point::max() - start;
    const auto left_secs = std::chrono::duration_cast<std::chrono::seconds>(left).count();
    if (secs >= left_secs) return WaitClock::time_point::max();
    return start + std::chrono::seconds(secs);
}

SessionSource stored_session(std::optional<std::string> api_flag, Session current) {
    // Copies of the options (a flow passes them on by value) are one source:
    // once any copy has handed out the first session, every copy reads the
    // stored login, which the rounds may have refreshed meanwhile.
    auto first = std::make_shared<std::optional<Session>>(std::move(current));
    return [api_flag = std::move(api_flag), first]() -> Result<Session> {
        if (!*first) return require_session(api_flag);
        Session session = std::move(**first);
        first->reset();
        return session;
    };
}

WaitOptions wait_options(const RunCtx& ctx, std::chrono::milliseconds interval) {
    WaitOptions options;
    options.interval = ctx.test_poll_pause.value_or(interval);
    return options;
}

Result<WaitEnd> run_wait(const WaitOptions& options, const RoundStep& round) {
    if (options.pause_first) {
        if (auto paused = pause(options); !paused) return Err{std::move(paused).error()};
    }
    for (;;) {
        if (options.pause_first && passed(options)) return WaitEnd::deadline_passed;
        if (auto flushed = flush_stdout(); !flushed) return Err{std::move(flushed).error()};
        auto session = session_for_round(options);
        if (!session) return Err{std::move(session).error()};
        auto judged = round(*session);
        if (!judged) return Err{std::move(judged).error()};
        if (*judged == Round::done) return WaitEnd::done;
        if (!options.pause_first && passed(options)) return WaitEnd::deadline_passed;
        if (auto paused = pause(options); !paused) return Err{std::move(paused).error()};
    }
}

}  // namespace quarn
