// The platform's event list of one app, once or followed: each poll prints
// only the events whose key (`at` and `kind`) has not been printed before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// What a follow remembers: the newest `at` printed (the resume point) and the
// keys printed at it. The platform's list only grows at its new end, so an
// event older than the resume point cannot be a new one; remembering every
// key would only grow for as long as the follow runs.
struct SeenEvents {
    std::optional<std::int64_t> resume_point;
    std::unordered_map<std::string, std::int64_t> keys;  // key → its `at`
};

// Prints the answer's events not printed before, each key once, and moves
// the resume point to the newest of them. Returns how many it printed.
std::size_t print_new_events(const json& answer, SeenEvents& seen, const RunCtx& ctx);

}  // namespace quarn
