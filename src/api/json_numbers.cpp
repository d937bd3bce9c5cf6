#include "api/json_numbers.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "api/json_read.hpp"

namespace quarn {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Moves `at` past the digits there; false when there are none.
bool skip_digits(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    return at > start;
}

// The whole text is one JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && text[at] == '-') ++at;
    if (at < text.size() && text[at] == '0') {
        ++at;
    } else if (!skip_digits(text, at)) {
        return false;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (!skip_digits(text, at)) return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (!skip_digits(text, at)) return false;
    }
    return at == text.size();
}

// Past the closing quote of the string that opens at `at`, or the end of a
// text that never closes it.
std::size_t string_end(std::string_view text, std::size_t at) {
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\') {
            ++at;
        } else if (text[at] == '"') {
            return at + 1;
        }
    }
    return text.size();
}

// A JSON number's value as its significant digits (no leading or trailing
// zeros; none for zero, whatever its sign) times ten to `exponent`.
struct Decimal {
    bool negative = false;
    std::string digits;
    std::int64_t exponent = 0;
    bool operator==(const Decimal&) const = default;
};

// Far past any exponent a double reaches, and far from overflowing.
constexpr std::int64_t k_exponent_bound = std::int64_t{1} << 40;

Decimal decimal_of(std::string_view number) {
    Decimal value;
    std::size_t at = 0;
    if (number[at] == '-') {
        value.negative = true;
        ++at;
    }
    bool fraction = false;
    for (; at < number.size() && number[at] != 'e' && number[at] != 'E'; ++at) {
        if (number[at] == '.') {
            fraction = true;
            continue;
        }
        value.digits += number[at];
        if (fraction) --value.exponent;
    }
    if (at < number.size()) {
        ++at;
        const bool below = number[at] == '-';
        if (number[at] == '-' || number[at] == '+') ++at;
        std::int64_t written = 0;
        for (; at < number.size(); ++at)
            written = std::min(written * 10 + (number[at] - '0'), k_exponent_bound);
        value.exponent += below ? -written : written;
    }
    value.digits.erase(0, std::min(value.digits.find_first_not_of('0'), value.digits.size()));
    while (!value.digits.empty() && value.digits.back() == '0') {
        value.digits.pop_back();
        ++value.exponent;
    }
    if (value.digits.empty()) return Decimal{};
    return value;
}

// A number the library cannot read (1e400) is not held at all.
bool held_exactly(std::string_view number) {
    const auto value = parse_json(number);
    return value && decimal_of(number) == decimal_of(value->dump());
}

}  // namespace

std::string replace_json_numbers(
    std::string_view text, const std::function<std::string(std::string_view number)>& replace) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = 0;
        if (text[at] == '"') {
            end = string_end(text, at);
        } else if (text[at] == '-' || is_digit(text[at])) {
            end = std::min(text.find_first_not_of("0123456789+-.eE", at), text.size());
            if (is_json_number(text.substr(at, end - at))) {
                out += replace(text.substr(at, end - at));
                at = end;
                continue;
            }
        } else {
            end = std::min(text.find_first_of("\"-0123456789", at), text.size());
        }
        out.append(text.substr(at, end - at));
        at = end;
    }
    return out;
}

bool json_numbers_held_exactly(std::string_view text) {
    bool exact = true;
    replace_json_numbers(text, [&](std::string_view number) {
        exact = exact && held_exactly(number);
        return std::string();
    });
    return exact;
}

}  // namespace quarn
