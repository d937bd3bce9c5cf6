// Time bounds and level filters of `logs`, read from the text the user typed.
// Everything here is pure: the caller passes "now" in, nothing reads a clock,
// the environment or a time zone, so every reading can be tested at a fixed
// instant. An instant is a signed count of nanoseconds since the Unix epoch,
// UTC, on the proleptic Gregorian calendar without leap seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "output/result.hpp"

namespace quarn {

using Instant = std::int64_t;

inline constexpr Instant k_nanos_per_second = 1'000'000'000;

// Exactly one member is set: an exact level, or the lowest severity number.
struct LevelFilter {
    std::optional<std::string> level;
    std::optional<std::int64_t> severity_min;
};

// An RFC 3339 instant, more than ten digits of epoch nanoseconds, or a count
// with a unit (s, m, h, d) before `now`. Fails with the message to show.
Result<Instant, std::string> parse_time_spec(std::string_view text, Instant now);

// `--since` and `--until`: also HH:MM, that time of the current UTC day.
Result<Instant, std::string> parse_time_arg(std::string_view text, Instant now);

// Days from 1970-01-01 to the date (negative before it).
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

// "YYYY-MM-DDTHH:MM:SS.mmmZ", the milliseconds truncated.
std::string format_rfc3339_millis(Instant instant);

// A text ending in "+" is a minimum severity by name (unknown names read as
// info); any other text is an exact level in lower case.
LevelFilter parse_level_filter(std::string_view text);

}  // namespace quarn
