// The time, level and duration texts of `logs` and the deploy time-outs.
// Input: eight bytes of "now", eight bytes of an instant, then the text.
//
// Promises checked: any text is read or refused with a message, never a
// crash; a level filter sets exactly one member; and a formatted instant
// parses back to itself, cut to its whole millisecond.
#include <cstring>
#include <limits>
#include <string>

#include "commands/app_spec.hpp"
#include "logs/time_spec.hpp"
#include "support/fuzz_support.hpp"

namespace {

using quarn::Instant;
using quarn::fuzz::check;

constexpr Instant k_nanos_per_milli = 1'000'000;

Instant take_instant(const std::uint8_t*& data, std::size_t& size) {
    Instant value = 0;
    const std::size_t n = std::min(size, sizeof value);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

// The instant floored to its millisecond, when that is still an instant.
std::optional<Instant> whole_millis(Instant instant) {
    Instant rest = instant % k_nanos_per_milli;
    if (rest < 0) rest += k_nanos_per_milli;
    if (instant < std::numeric_limits<Instant>::min() + rest) return std::nullopt;
    return instant - rest;
}

void check_round_trip(Instant instant, Instant now) {
    const auto expected = whole_millis(instant);
    if (!expected) return;
    const std::string text = quarn::format_rfc3339_millis(instant);
    const auto parsed = quarn::parse_time_spec(text, now);
    check(parsed.ok(), "a formatted instant is refused", text);
    check(*parsed == *expected, "a formatted instant reads back as another",
          text + " -> " + quarn::format_rfc3339_millis(*parsed));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Instant now = take_instant(data, size);
    const Instant instant = take_instant(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    check_round_trip(instant, now);
    if (const auto spec = quarn::parse_time_spec(text, now); !spec)
        check(!spec.error().empty(), "a refused time without a message", text);
    if (const auto arg = quarn::parse_time_arg(text, now); !arg)
        check(!arg.error().empty(), "a refused time without a message", text);
    const auto level = quarn::parse_level_filter(text);
    check(level.level.has_value() != level.severity_min.has_value(),
          "a level filter that is not exactly one thing", text);
    (void)quarn::parse_duration_secs(text);
    return 0;
}
