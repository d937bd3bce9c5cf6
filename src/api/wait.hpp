// The one loop of every command that waits: the deploy wait, the wait for a
// new database, the follow modes of `events` and `logs`, and device pairing.
// Each brings its own round (the requests of one poll and the judgement of
// what they answered); the engine owns everything around it, so the waits
// cannot drift apart again:
//
//   - time is read from the monotonic clock only, and a deadline is an
//     instant on it, computed with saturating arithmetic (a time-out too
//     large to represent waits for ever instead of wrapping into the past);
//   - the session is made fresh before each round (a follow that runs for
//     hours outlives its first token);
//   - standard output is flushed before each round and each pause, so what
//     the command printed is seen while it waits, also through a pipe;
//   - every pause goes through WaitTime::sleep, the one seam that tests
//     replace (a fake clock) or shorten (RunCtx::test_poll_pause).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "api/session.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

using WaitClock = std::chrono::steady_clock;

// The pause between two polls unless a flow says otherwise.
inline constexpr std::chrono::milliseconds k_poll_interval{2000};

// Time as a wait sees it: the product reads the monotonic clock and really
// sleeps; a test hands in a clock whose sleep only moves it forward.
struct WaitTime {
    std::function<WaitClock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
};

WaitTime system_wait_time();

// `start` plus `secs` (negative counts as zero), or the clock's far end when
// the sum cannot be represented.
WaitClock::time_point deadline_after(WaitClock::time_point start, std::int64_t secs);

// A fresh session for the next round: the stored login is refreshed (and
// saved) when its expiry is near, as every command does at its start.
using SessionSource = std::function<Result<Session>()>;

// `current` (the session the command just obtained) for the first call,
// then the session of `require_session` for each later one. Copies share
// which call is the first.
SessionSource stored_session(std::optional<std::string> api_flag, Session current);

// What a round found.
enum class Round { again, done };

// How a wait ended when no round failed.
enum class WaitEnd { done, deadline_passed };

struct WaitOptions {
    std::chrono::milliseconds interval = k_poll_interval;
    // None: the wait ends only when a round is done or fails.
    std::optional<WaitClock::time_point> deadline;
    // Pause before the first round too. The deadline is then checked after
    // each pause, before the round; otherwise after each round that is not
    // done, before the pause.
    bool pause_first = false;
    // Absent: the rounds make unauthenticated calls and get an empty Session.
    SessionSource session;
    WaitTime time = system_wait_time();
};

// The options of a flow's wait: its interval, unless the tests' pause
// (read once at the program's edge) replaces it.
WaitOptions wait_options(const RunCtx& ctx, std::chrono::milliseconds interval = k_poll_interval);

using RoundStep = std::function<Result<Round>(const Session& session)>;

// Runs rounds until one is done, one fails (its error), or the deadline has
// passed.
Result<WaitEnd> run_wait(const WaitOptions& options, const RoundStep& round);

}  // namespace quarn
