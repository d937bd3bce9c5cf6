/*
 * Parses a version into three numbers after trimming, dropping a leading "v" and cutting at the
 * first "-" or "+". For example, "v1.2.3-rc.1+build" gives 1, 2 and 3.
 */
#include "upgrade/semver.hpp"

#include <array>
#include <charconv>

#include "util/text.hpp"

namespace quarn {

namespace {

std::optional<std::uint64_t> parse_part(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        // Only ASCII digits are allowed, so signs and spaces are refused, while leading zeros such
        // as "01" pass.
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A value beyond the 64-bit range makes from_chars fail, and the part is refused.
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    text = trim_unicode(text);
    if (text.starts_with('v')) text.remove_prefix(1);
    text = text.substr(0, text.find_first_of("-+"));

    std::array<std::uint64_t, 3> parts{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t dot = text.find('.');
        const bool last = i + 1 == parts.size();
        if (last != (dot == std::string_view::npos)) return std::nullopt;
        const auto part = parse_part(text.substr(0, dot));
        if (!part) return std::nullopt;
        parts[i] = *part;
        text = last ? std::string_view() : text.substr(dot + 1);
    }
    return SemVer{parts[0], parts[1], parts[2]};
}

}  // namespace quarn
