/*
 * Checks the time parsers and formatters, which work in Instant nanoseconds since the Unix epoch.
 * parse_time_spec reads three forms after trimming surrounding whitespace: a timestamp with a
 * zone, a raw nanosecond count, or a duration in s, m, h or d counted back from the given now. It
 * reports failures as messages. parse_time_arg adds an HH:MM clock time on now's UTC day before
 * falling back to the spec rules, and the file also pins days_from_civil, millisecond formatting
 * and parse_level_filter.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "logs/time_spec.hpp"

namespace quarn {
namespace {

constexpr Instant k_new_year = 1'704'067'200LL * k_nanos_per_second;   // 2024-01-01T00:00:00Z
constexpr Instant k_now = k_new_year + 8 * 3600 * k_nanos_per_second;  // 08:00 UTC that day
constexpr Instant k_second = k_nanos_per_second;

TEST(TimeSpec, InstantFormsAgreeOnOneInstant) {
    // A space may replace T, z may replace Z, offsets may come with or without a colon, and
    // surrounding whitespace is trimmed; every form names 2024-01-01T00:00:00Z.
    const char* forms[] = {
        "2024-01-01T00:00:00Z",      "2024-01-01 00:00:00",      "2024-01-01T00:00:00z",
        "2024-01-01T05:30:00+05:30", "2024-01-01T05:30:00+0530", "2023-12-31T19:00:00-05:00",
        "  2024-01-01T00:00:00Z\t",  "2024-01-01T00:00:00.000Z",
    };
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        auto instant = parse_time_spec(form, k_now);
        ASSERT_TRUE(instant) << instant.error();
        EXPECT_EQ(*instant, k_new_year);
    }
}

TEST(TimeSpec, ValuesOfEachForm) {
    struct Case {
        const char* text;
        Instant expected;
    };
    // Fraction digits past the ninth are cut off, not rounded. An out-of-range day or second 60
    // rolls forward rather than failing, and a duration with a leading minus lies after now.
    const Case cases[] = {
        {"2024-01-01T00:00:00.5Z", k_new_year + 500'000'000},
        {"2024-01-01T00:00:00.000001Z", k_new_year + 1'000},
        {"2024-01-01T00:00:00.123456789999Z", k_new_year + 123'456'789},
        {"2024-02-30T00:00:00Z", k_new_year + 60LL * 86'400 * k_second},  // March 1
        {"2024-01-01T23:59:60Z", k_new_year + 86'400 * k_second},
        {"1969-12-31T23:59:59Z", -k_second},
        // The earliest second that still holds instants: its fraction keeps
        // the value in range although the whole second alone does not.
        {"1677-09-21T00:12:43.162Z", -9'223'372'036'838'000'000},
        {"2262-04-11T23:47:16.854775807Z", std::numeric_limits<Instant>::max()},
        {"12345678901", 12'345'678'901},
        {"15m", k_now - 900 * k_second},
        {"+15m", k_now - 900 * k_second},
        {"-15m", k_now + 900 * k_second},
        {"0s", k_now},
        {"2h", k_now - 7200 * k_second},
        {"1d", k_now - 86'400 * k_second},
        {" 30s ", k_now - 30 * k_second},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto instant = parse_time_spec(c.text, k_now);
        ASSERT_TRUE(instant) << instant.error();
        EXPECT_EQ(*instant, c.expected);
    }
}

TEST(TimeSpec, FailuresAndTheirMessages) {
    struct Case {
        std::string text;
        std::string message;
    };
    // The ten-digit 1704067200 is read as a duration whose last character is the unit, so it fails
    // on unit 0, while the eleven-digit count above parses. Bare digits too large to convert get
    // the conversion message, but the same digits with an s suffix fail as no duration or
    // timestamp.
    const Case cases[] = {
        {"", "empty time spec"},
        {"   ", "empty time spec"},
        {"2024-01-01T00:00:00.Z", "not a duration or timestamp: '2024-01-01T00:00:00.Z'"},
        {"2024-13-01T00:00:00Z", "not a duration or timestamp: '2024-13-01T00:00:00Z'"},
        {"2024-01-01t00:00:00Z", "not a duration or timestamp: '2024-01-01t00:00:00Z'"},
        {"2024-01-01", "not a duration or timestamp: '2024-01-01'"},
        {"2024-01-01T00:00:00+05", "not a duration or timestamp: '2024-01-01T00:00:00+05'"},
        {"1704067200", "unknown duration unit '0' (use s/m/h/d)"},
        {"99999999999999999999", "number too large to fit in target type"},
        {"15M", "unknown duration unit 'M' (use s/m/h/d)"},
        {"5é", "unknown duration unit 'é' (use s/m/h/d)"},
        {"1.5h", "not a duration or timestamp: '1.5h'"},
        {"m", "not a duration or timestamp: 'm'"},
        {"-m", "not a duration or timestamp: '-m'"},
        {"7", "not a duration or timestamp: '7'"},
        {" 1.5h ", "not a duration or timestamp: ' 1.5h '"},
        {"99999999999999999999s", "not a duration or timestamp: '99999999999999999999s'"},
        // In range as a count, out of range as nanoseconds: refused, never wrapped.
        {"9223372036854775807d", "number too large to fit in target type"},
        // A year the nanosecond range cannot hold is no instant.
        {"9999-01-01T00:00:00Z", "not a duration or timestamp: '9999-01-01T00:00:00Z'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto instant = parse_time_spec(c.text, k_now);
        ASSERT_FALSE(instant);
        EXPECT_EQ(instant.error(), c.message);
    }
}

TEST(TimeArg, TimeOfDayOnTheCurrentUtcDay) {
    struct Case {
        Instant now;
        const char* text;
        Instant expected;
    };
    // A clock time always lands on now's UTC day, even when it is later than now. With now one
    // second before the epoch, that day is 1969-12-31.
    const Case cases[] = {
        {k_now, "09:30", k_new_year + (9 * 3600 + 30 * 60) * k_second},  // later than now
        {k_now, "00:00", k_new_year},
        {k_now, "23:59", k_new_year + (23 * 3600 + 59 * 60) * k_second},
        {-k_second, "12:00", -12 * 3600 * k_second},  // 1969-12-31T12:00:00Z
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto instant = parse_time_arg(c.text, c.now);
        ASSERT_TRUE(instant) << instant.error();
        EXPECT_EQ(*instant, c.expected);
    }
    // Text that is not HH:MM goes through the duration rules.
    EXPECT_EQ(parse_time_arg("2h", k_now).value(), k_now - 7200 * k_second);
}

TEST(TimeArg, FailuresAndTheirMessages) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Only two-digit hours 00 to 23 and minutes 00 to 59 make a clock time. 9:30 and a leading
    // space fall through to the spec parser, and its message is reported.
    const Case cases[] = {
        {"24:00", "not a time of day: '24:00'"},
        {"12:60", "not a time of day: '12:60'"},
        {"9:30", "not a duration or timestamp: '9:30'"},
        {" 09:30", "not a duration or timestamp: ' 09:30'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto instant = parse_time_arg(c.text, k_now);
        ASSERT_FALSE(instant);
        EXPECT_EQ(instant.error(), c.message);
    }
    // A clock in the earliest day: that day began before any instant.
    auto early = parse_time_arg("00:00", std::numeric_limits<Instant>::min());
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), "not a time of day: '00:00'");
}

TEST(TimeSpec, DaysFromCivil) {
    // Days count from 1970-01-01. For 2000-03-01, 30 years of 365 days plus 7 leap days make
    // 10957, and 2000's January and February add 60, giving 11017.
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11'017);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
    EXPECT_EQ(days_from_civil(2024, 1, 1), 19'723);
}

TEST(TimeSpec, FormatRfc3339Millis) {
    struct Case {
        Instant instant;
        const char* text;
    };
    // Formatting floors to the millisecond, so -1 gives .999 of the previous second and 999999
    // still reads .000; both Instant limits format without error.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {999'999, "1970-01-01T00:00:00.000Z"},
        {k_new_year + 123'999'999, "2024-01-01T00:00:00.123Z"},
        {k_new_year + 60LL * 86'400 * k_second - 1, "2024-02-29T23:59:59.999Z"},
        {std::numeric_limits<Instant>::max(), "2262-04-11T23:47:16.854Z"},
        {std::numeric_limits<Instant>::min(), "1677-09-21T00:12:43.145Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_rfc3339_millis(c.instant), c.text);
    }
}

TEST(LevelFilter, MinimumSeverityOrExactLevel) {
    struct Case {
        const char* text;
        std::optional<std::string> level;
        std::optional<std::int64_t> severity_min;
    };
    // A trailing + asks for a minimum severity by case-insensitive name, with aliases such as
    // warning and verbose. An unknown or empty name, as in warn + with its space, gets 9, the same
    // as info. Without +, the text is only lowercased, spaces kept, into an exact level.
    const Case cases[] = {
        {"warn+", {}, 13}, {"WARNING+", {}, 13},     {"info+", {}, 9},   {"verbose+", {}, 9},
        {"+", {}, 9},      {"crit+", {}, 21},        {"fatal+", {}, 21}, {"trace+", {}, 1},
        {"debug+", {}, 5}, {"ERR+", {}, 17},         {"warn +", {}, 9},  {"Error", "error", {}},
        {"", "", {}},      {" Warn ", " warn ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const LevelFilter filter = parse_level_filter(c.text);
        EXPECT_EQ(filter.level, c.level);
        EXPECT_EQ(filter.severity_min, c.severity_min);
    }
}

}  // namespace
}  // namespace quarn
