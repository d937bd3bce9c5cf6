/*
 * Reads the time bounds and level filters of the logs command from typed text, and turns instants
 * back into RFC 3339 text. parse_time_spec tries, in order, an RFC 3339 instant, more than ten
 * digits as epoch nanoseconds, and a signed count with one unit taken back from now;
 * parse_time_arg first catches HH:MM. Scaling to nanoseconds and adding spans are checked, so
 * out-of-range values fail instead of wrapping.
 */
#include "logs/time_spec.hpp"

#include <array>
#include <cstdio>
#include <limits>

#include "util/text.hpp"

namespace quarn {

namespace {

constexpr std::int64_t k_seconds_per_day = 86'400;

// A lower-case name and its severity; severity_of compares exactly, so callers lower the name
// first.
struct SeverityName {
    std::string_view name;
    std::int64_t severity;
};

// The first numbers of the OpenTelemetry severity ranges; names not listed
// read as info.
constexpr std::array<SeverityName, 9> k_severities{{
    {"trace", 1},
    {"debug", 5},
    {"info", 9},
    {"warn", 13},
    {"warning", 13},
    {"err", 17},
    {"error", 17},
    {"crit", 21},
    {"critical", 21},
}};
// Matched by severity_of before the table, so fatal shares the number of crit.
constexpr std::int64_t k_fatal_severity = 21;
constexpr std::int64_t k_default_severity = 9;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// True for UTF-8 continuation octets (10xxxxxx), so no digit range or last-character split starts
// inside a character.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Checked arithmetic: an instant outside the signed 64-bit range is no
// instant rather than a wrapped one.
std::optional<std::int64_t> checked_mul(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
    return out;
}
std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
    return out;
}
std::optional<std::int64_t> checked_sub(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(a, b, &out)) return std::nullopt;
    return out;
}

// A decimal number in the octets [first, end) of the text: nothing when the
// range leaves the text, cuts a multi-octet character, is empty or holds
// anything but digits.
std::optional<std::int64_t> parse_fixed_digits(std::string_view text, std::size_t first,
                                               std::size_t end) {
    // Callers pass widths of two or four, so the unchecked value * 10 below cannot overflow; [0,
    // 4) of "2024-05-01" gives 2024.
    if (first >= end || end > text.size()) return std::nullopt;
    if (is_continuation(text[first]) || (end < text.size() && is_continuation(text[end])))
        return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = first; i < end; ++i) {
        if (!is_digit(text[i])) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::string take_digits(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_digit(text[n])) ++n;
    return std::string(text.substr(0, n));
}

// Right-pads to nine digits to read as nanoseconds: "5" becomes 500000000, half a second.
std::string pad_fraction_nanos(std::string digits) {
    if (digits.size() < 9) digits.append(9 - digits.size(), '0');
    return digits;
}

// A quick test of the separator positions before any field is read; parse_civil_fields checks the
// digits.
bool has_instant_shape(std::string_view t) {
    return t.size() >= 19 && t[4] == '-' && t[7] == '-' && (t[10] == 'T' || t[10] == ' ') &&
           t[13] == ':';
}

// The UTC offset in seconds, already signed so that adding it gives UTC; an
// empty offset for the end of the text or Z. Nothing: no instant.
std::optional<std::int64_t> parse_zone(std::string_view zone) {
    // Example: "+02:00" gives 7200 and returns -7200, so 12:00+02:00 becomes 10:00 UTC; a
    // lower-case z is accepted too.
    if (zone.empty() || zone[0] == 'Z' || zone[0] == 'z') return 0;
    if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
    const std::string_view rest = zone.substr(1);
    std::optional<std::int64_t> hours;
    std::optional<std::int64_t> minutes;
    // The colon form is tried first, then compact HHMM; fewer than four characters after the sign
    // leave hours unset and so fail.
    if (rest.size() >= 5 && rest[2] == ':') {
        hours = parse_fixed_digits(rest, 0, 2);
        minutes = parse_fixed_digits(rest, 3, 5);
    } else if (rest.size() >= 4) {
        hours = parse_fixed_digits(rest, 0, 2);
        minutes = parse_fixed_digits(rest, 2, 4);
    }
    if (!hours || !minutes) return std::nullopt;
    const std::int64_t offset = *hours * 3600 + *minutes * 60;
    return zone[0] == '+' ? -offset : offset;
}

struct CivilFields {
    std::int64_t year, month, day, hour, minute, second;
};

std::optional<CivilFields> parse_civil_fields(std::string_view t) {
    const auto year = parse_fixed_digits(t, 0, 4);
    const auto month = parse_fixed_digits(t, 5, 7);
    const auto day = parse_fixed_digits(t, 8, 10);
    const auto hour = parse_fixed_digits(t, 11, 13);
    const auto minute = parse_fixed_digits(t, 14, 16);
    const auto second = parse_fixed_digits(t, 17, 19);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // Day 31 and second 60 pass in any month; the arithmetic counts them forward, so 2023-02-31
    // gets the day number of 2023-03-03.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
        *second > 60)
        return std::nullopt;
    return CivilFields{*year, *month, *day, *hour, *minute, *second};
}

std::optional<Instant> parse_instant(std::string_view t) {
    if (!has_instant_shape(t)) return std::nullopt;
    const auto fields = parse_civil_fields(t);
    if (!fields) return std::nullopt;
    std::size_t pos = 19;
    std::int64_t nanos = 0;
    // Any number of fraction digits is accepted but only the first nine count: ".1234567891" gives
    // 123456789 ns, while pos still skips them all.
    if (pos < t.size() && t[pos] == '.') {
        const std::string digits = take_digits(t.substr(pos + 1));
        if (digits.empty()) return std::nullopt;
        nanos = std::stoll(pad_fraction_nanos(digits.substr(0, 9)));
        pos += 1 + digits.size();
    }
    const auto offset = parse_zone(t.substr(pos));
    if (!offset) return std::nullopt;
    // Four-digit years keep this sum far inside the 64-bit range; only the scaling to nanoseconds
    // needs checking.
    const std::int64_t seconds =
        days_from_civil(fields->year, fields->month, fields->day) * k_seconds_per_day +
        fields->hour * 3600 + fields->minute * 60 + fields->second + *offset;
    // Before the epoch the fraction is counted back from the next second, so
    // an instant of the earliest representable second is not refused for the
    // whole second alone lying out of range.
    const bool borrow = seconds < 0 && nanos > 0;
    // Example: 1969-12-31T23:59:59.5Z has seconds -1 and nanos 500000000; borrowing scales 0 and
    // adds -500000000.
    const auto scaled = checked_mul(borrow ? seconds + 1 : seconds, k_nanos_per_second);
    if (!scaled) return std::nullopt;
    return checked_add(*scaled, borrow ? nanos - k_nanos_per_second : nanos);
}

bool all_digits(std::string_view t) {
    for (char c : t)
        if (!is_digit(c)) return false;
    return !t.empty();
}

std::optional<std::int64_t> parse_signed_count(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (!all_digits(text)) return std::nullopt;
    // Accumulated negatively so that the smallest value fits too.
    std::int64_t value = 0;
    for (char c : text) {
        const auto times_ten = checked_mul(value, 10);
        if (!times_ten) return std::nullopt;
        const auto next = checked_sub(*times_ten, c - '0');
        if (!next) return std::nullopt;
        value = *next;
    }
    if (negative) return value;
    // The one accumulated value with no positive counterpart: "9223372036854775808" is refused,
    // the same digits after a minus kept.
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return -value;
}

std::optional<std::int64_t> unit_seconds(std::string_view unit) {
    if (unit == "s") return 1;
    if (unit == "m") return 60;
    if (unit == "h") return 3600;
    if (unit == "d") return k_seconds_per_day;
    return std::nullopt;
}

// Splits off the last character (whole, however many octets it takes).
std::size_t last_char_start(std::string_view t) {
    std::size_t start = t.size() - 1;
    while (start > 0 && is_continuation(t[start])) --start;
    return start;
}

// Example: "15m" gives now minus 900 s in nanoseconds, and "-5m" an instant after now; the count
// is read first, so "5x" reports the unit and "x" reports no duration.
Result<Instant, std::string> parse_duration(std::string_view trimmed, std::string_view original,
                                            Instant now) {
    const std::size_t split = last_char_start(trimmed);
    const auto count = parse_signed_count(trimmed.substr(0, split));
    if (!count) return Err{"not a duration or timestamp: '" + std::string(original) + "'"};
    const std::string_view unit = trimmed.substr(split);
    const auto seconds = unit_seconds(unit);
    if (!seconds) return Err{"unknown duration unit '" + std::string(unit) + "' (use s/m/h/d)"};
    auto span = checked_mul(*count, *seconds);
    if (span) span = checked_mul(*span, k_nanos_per_second);
    auto instant = span ? checked_sub(now, *span) : std::nullopt;
    if (!instant) return Err{std::string("number too large to fit in target type")};
    return *instant;
}

// Reached only with more than ten digits and nothing else; a value past the 64-bit range fails
// instead of wrapping.
Result<Instant, std::string> parse_epoch_nanos(std::string_view digits) {
    std::int64_t value = 0;
    for (char c : digits) {
        const auto times_ten = checked_mul(value, 10);
        const auto next = times_ten ? checked_add(*times_ten, c - '0') : std::nullopt;
        if (!next) return Err{std::string("number too large to fit in target type")};
        value = *next;
    }
    return value;
}

// Floor division and a non-negative rest, for instants before 1970.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    // Example: floor_div(-1, 1000000000) is -1 where plain division gives 0, and floor_mod gives
    // 999999999.
    std::int64_t q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}
std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
    const std::int64_t rest = a % b;
    return rest != 0 && (rest < 0) != (b < 0) ? rest + b : rest;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::int64_t severity_of(std::string_view name) {
    if (name == "fatal") return k_fatal_severity;
    for (const auto& entry : k_severities)
        if (entry.name == name) return entry.severity;
    return k_default_severity;
}

}  // namespace

Result<Instant, std::string> parse_time_spec(std::string_view text, Instant now) {
    const std::string_view trimmed = trim_unicode(text);
    if (trimmed.empty()) return Err{std::string("empty time spec")};
    if (auto instant = parse_instant(trimmed)) return *instant;
    // More than ten digits, so a ten-digit 1700000000 is no epoch value: it reaches parse_duration
    // and fails on the unit 0.
    if (trimmed.size() > 10 && all_digits(trimmed)) return parse_epoch_nanos(trimmed);
    return parse_duration(trimmed, text, now);
}

Result<Instant, std::string> parse_time_arg(std::string_view text, Instant now) {
    const bool clock_shape = text.size() == 5 && text[2] == ':' && is_digit(text[0]) &&
                             is_digit(text[1]) && is_digit(text[3]) && is_digit(text[4]);
    if (!clock_shape) return parse_time_spec(text, now);
    const std::int64_t hour = (text[0] - '0') * 10 + (text[1] - '0');
    const std::int64_t minute = (text[3] - '0') * 10 + (text[4] - '0');
    if (hour > 23 || minute > 59) return Err{"not a time of day: '" + std::string(text) + "'"};
    const std::int64_t day_nanos = k_seconds_per_day * k_nanos_per_second;
    // The current day may begin before the earliest instant.
    const auto day_start = checked_sub(now, floor_mod(now, day_nanos));
    // Example: with now 1.5 days after the epoch, day_start is 1 day and "09:30" adds 34200 s,
    // giving 09:30 on 1970-01-02 UTC.
    const auto instant =
        day_start ? checked_add(*day_start, (hour * 3600 + minute * 60) * k_nanos_per_second)
                  : std::nullopt;
    if (!instant) return Err{"not a time of day: '" + std::string(text) + "'"};
    return *instant;
}

// Shifts the year to begin on March 1 so a leap day ends it, and counts 400-year eras of 146097
// days; 1970-01-01 gives era 4, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    const std::int64_t y = month <= 2 ? year - 1 : year;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Day of the March-based year; (month + 9) % 12 makes March 0 and February 11.
    const std::int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + doe - 719'468;
}

std::string format_rfc3339_millis(Instant instant) {
    // Floor division keeps both parts non-negative before 1970: instant -1 prints
    // 1969-12-31T23:59:59.999Z.
    const std::int64_t seconds = floor_div(instant, k_nanos_per_second);
    const std::int64_t sub = floor_mod(instant, k_nanos_per_second);
    const std::int64_t days = floor_div(seconds, k_seconds_per_day);
    const std::int64_t second_of_day = floor_mod(seconds, k_seconds_per_day);

    // The inverse of days_from_civil, over 400-year eras from 0000-03-01.
    const std::int64_t z = days + 719'468;
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // mp 0 is March; 10 and 11 are January and February, which belong to the next year.
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    char text[160];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(second_of_day / 3600),
                  static_cast<long long>(second_of_day % 3600 / 60),
                  static_cast<long long>(second_of_day % 60),
                  static_cast<long long>(sub / 1'000'000));
    return text;
}

// Example: "Warn+" gives severity_min 13, "bogus+" gives 9, and "WARN" gives level "warn"; the
// other member stays empty.
LevelFilter parse_level_filter(std::string_view text) {
    if (!text.empty() && text.back() == '+') {
        LevelFilter filter;
        filter.severity_min = severity_of(lower_ascii(text.substr(0, text.size() - 1)));
        return filter;
    }
    LevelFilter filter;
    filter.level = lower_ascii(text);
    return filter;
}

}  // namespace quarn
