// Versions as the upgrade compares them: three unsigned numbers, nothing of a
// pre-release or build suffix kept.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;

    auto operator<=>(const SemVer&) const = default;
};

// "1.2.3", " v1.2.3-rc.1+build " and alike; anything else gives none.
std::optional<SemVer> parse_semver(std::string_view text);

}  // namespace quarn
