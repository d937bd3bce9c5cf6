// The wait engine on a fake monotonic clock: where the deadline falls, that
// it never wraps, and that every round gets a session of its own. The
// database wait runs on the same clock against the fake platform.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "api/wait.hpp"
#include "commands/pg_flows.hpp"
#include "fake_platform/fake_platform.hpp"
#include "support/quarn_env.hpp"

namespace quarn {
namespace {

using namespace std::chrono_literals;
using test::FakePlatform;
using test::Reply;

// A monotonic clock that stands still except when the wait sleeps.
struct FakeClock {
    WaitClock::time_point now{std::chrono::hours(1)};
    std::vector<std::chrono::milliseconds> pauses;

    WaitTime time() {
        return WaitTime{[this] { return now; },
                        [this](std::chrono::milliseconds pause) {
                            pauses.push_back(pause);
                            now += pause;
                        }};
    }
    std::int64_t secs() const {
        return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() -
               3600;
    }
};

TEST(DeadlineAfter, SaturatesInsteadOfWrapping) {
    const WaitClock::time_point start{std::chrono::hours(1)};
    const WaitClock::time_point far = WaitClock::time_point::max();
    struct Case {
        std::int64_t secs;
        WaitClock::time_point deadline;
    };
    const std::vector<Case> cases = {
        {0, start},
        {-5, start},
        {std::numeric_limits<std::int64_t>::min(), start},
        {300, start + 300s},
        {9'000'000'000, start + std::chrono::seconds(9'000'000'000)},
        {10'000'000'000, far},
        {std::numeric_limits<std::int64_t>::max(), far},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secs);
        EXPECT_EQ(deadline_after(start, c.secs), c.deadline);
    }
    EXPECT_EQ(deadline_after(far - 1s, 2), far);
}

struct EngineCase {
    const char* name;
    bool pause_first;
    std::int64_t deadline_secs;
    std::chrono::milliseconds interval;
    std::vector<std::int64_t> rounds_at;  // seconds on the fake clock
};

// Poll first: the deadline is checked after each round (the deploy and the
// database wait). Pause first: after each pause, before the round, and a
// round is still made when the clock stands exactly on the deadline (device
// pairing).
TEST(RunWait, TheDeadlineIsCheckedWhereTheFlowExpectsIt) {
    const std::vector<EngineCase> cases = {
        {"poll first", false, 5, 2s, {0, 2, 4, 6}},
        {"poll first, deadline now", false, 0, 2s, {0, 2}},
        {"pause first", true, 30, 10s, {10, 20, 30}},
        {"pause first, short interval", true, 3, 1s, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        WaitOptions options;
        options.time = clock.time();
        options.interval = c.interval;
        options.pause_first = c.pause_first;
        options.deadline = deadline_after(clock.now, c.deadline_secs);
        std::vector<std::int64_t> rounds;
        auto ended = run_wait(options, [&](const Session&) -> Result<Round> {
            rounds.push_back(clock.secs());
            return Round::again;
        });
        ASSERT_TRUE(ended);
        EXPECT_EQ(*ended, WaitEnd::deadline_passed);
        EXPECT_EQ(rounds, c.rounds_at);
    }
}

TEST(RunWait, EndsOnDoneOrOnTheFirstFailureAndAFarDeadlineNeverPasses) {
    FakeClock clock;
    WaitOptions options;
    options.time = clock.time();
    options.deadline = deadline_after(clock.now, std::numeric_limits<std::int64_t>::max());
    int rounds = 0;
    auto done = run_wait(options, [&](const Session&) -> Result<Round> {
        return ++rounds == 1000 ? Round::done : Round::again;
    });
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, WaitEnd::done);
    EXPECT_EQ(clock.pauses.size(), 999u);
    EXPECT_EQ(clock.pauses.front(), k_poll_interval);

    auto failed = run_wait(options, [&](const Session&) -> Result<Round> {
        return Err{make_error(ErrorKind::network, "request failed: reset")};
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "request failed: reset");
}

TEST(RunWait, EachRoundTakesTheSessionOfItsOwn) {
    FakeClock clock;
    WaitOptions options;
    options.time = clock.time();
    int asked = 0;
    options.session = [&]() -> Result<Session> {
        if (++asked == 4) return Err{make_error(ErrorKind::auth, "refresh rejected")};
        return Session{"https://api.test", "token-" + std::to_string(asked)};
    };
    std::vector<std::string> tokens;
    auto ended = run_wait(options, [&](const Session& session) -> Result<Round> {
        tokens.push_back(session.token);
        return Round::again;
    });
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().kind, ErrorKind::auth);
    EXPECT_EQ(tokens, (std::vector<std::string>{"token-1", "token-2", "token-3"}));
}

// A flow hands its wait options on by value and asks them for the session
// once more after the wait (a new database's URI is read then): the copy and
// the original are one source, so that last call reads the stored login the
// rounds kept fresh, not the session the command started with.
TEST(StoredSession, CopiesShareWhichCallIsTheFirst) {
    test::ScopedEnv key("QUARN_API_TOKEN", "stored-key");
    WaitOptions options;
    options.session = stored_session(std::nullopt, Session{"https://api.test", "first"});
    const WaitOptions copy = options;
    ASSERT_TRUE(copy.session());
    auto later = options.session();
    ASSERT_TRUE(later);
    EXPECT_EQ(later->token, "stored-key");
}

TEST(RunWait, TheTestsPauseReplacesEveryInterval) {
    EXPECT_EQ(wait_options(RunCtx{"logs", false}).interval, k_poll_interval);
    EXPECT_EQ(wait_options(RunCtx{"login", false}, 7s).interval, 7s);
    EXPECT_EQ(wait_options(RunCtx{"login", false, 10ms}, 7s).interval, 10ms);
}

// The database wait measures its three minutes on the monotonic clock: with
// polls two seconds apart on that clock, it reads the instance until the
// clock has passed 180 seconds, whatever the wall clock does meanwhile.
TEST(DatabaseWait, TimesOutOnTheMonotonicClock) {
    FakePlatform fake;
    const std::string instance = "/v1/projects/demo/service-instances/inst-1";
    fake.on("GET", instance + "/endpoints", Reply::json(200, json::array()));
    struct Case {
        json status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"phase", "Creating"}}, "timed out waiting for db1 (phase Creating)"},
        {json::object(), "timed out waiting for db1 (phase )"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        fake.on("GET", instance, Reply::json(200, {{"status", c.status}}));
        const auto before = fake.requests_to("GET", instance).size();
        FakeClock clock;
        WaitOptions wait;
        wait.time = clock.time();
        wait.session = [&]() -> Result<Session> { return Session{fake.base_url(), "k"}; };
        auto ready = wait_database_ready("demo", "db1", "inst-1", wait);
        ASSERT_FALSE(ready);
        EXPECT_EQ(ready.error().kind, ErrorKind::timeout);
        EXPECT_EQ(ready.error().message, c.message);
        EXPECT_EQ(clock.secs(), 182);
        EXPECT_EQ(fake.requests_to("GET", instance).size() - before, 92u);
    }
}

}  // namespace
}  // namespace quarn
