// The pause between two reads of a converging resource. Every polling loop
// (the deploy wait, follow modes, the wait for a new database) sleeps through
// here so that the end-to-end tests can shorten the pause in one place.
#pragma once

#include <chrono>

namespace quarn {

// Two seconds; QUARN_TEST_POLL_INTERVAL_MS (read by tests only, never set in
// normal use) replaces it with that many milliseconds.
std::chrono::milliseconds poll_interval();

void sleep_for_poll();

}  // namespace quarn
