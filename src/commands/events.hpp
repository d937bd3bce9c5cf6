// The platform's event list of one app, once or followed: each poll prints
// only the events whose key (`at` and `kind`) has not been printed before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// What a follow remembers: the keys of the events printed, oldest `at`
// first. An event is new by its key alone, so one that arrives late, with an
// `at` older than events already printed (another component's clock), still
// prints, and one that leaves the platform's list and comes back does not
// print again. So that a follow of days cannot grow without end, past
// `limit` keys the oldest are forgotten, except those the last answer
// returned: an event still listed is never printed twice.
struct SeenEvents {
    static constexpr std::size_t k_limit = 10'000;
    // An event's key, its `at` and its `kind`: ordered by `at`, the oldest
    // first.
    using Key = std::pair<std::int64_t, std::string>;
    std::set<Key> keys;
    std::size_t limit = k_limit;
};

// Prints the answer's events not printed before, each key once, and
// remembers their keys. Returns how many it printed.
std::size_t print_new_events(const json& answer, SeenEvents& seen, const RunCtx& ctx);

}  // namespace quarn
