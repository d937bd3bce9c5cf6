// The desired state the platform is told to converge to: one JSON document
// derived from app.toml, plus the fixed size presets and the duration text
// shared by --timeout and the HTTP checks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_toml.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

struct SizePreset {
    std::string_view name;
    std::uint64_t cpu_millis;
    std::uint64_t memory_mb;
};

inline constexpr std::array<SizePreset, 6> k_size_presets = {{
    {"nano-1", 100, 128},
    {"small-1", 250, 256},
    {"small-2", 500, 512},
    {"medium-1", 1000, 1024},
    {"medium-2", 2000, 2048},
    {"large-1", 4000, 4096},
}};

struct SizeFigures {
    std::uint64_t cpu_millis = 0;
    std::uint64_t memory_mb = 0;
};

// Zero figures for no name or a name not in the table (exact, case-sensitive).
SizeFigures size_preset(const std::optional<std::string>& name);

// "30", "10s", "5m", "2h", "+5m", "-5s"; surrounding white space allowed.
std::optional<std::int64_t> parse_duration_secs(std::string_view text);

// The body of the deploy POST: {"spec": {...}}.
Result<json> build_app_spec(const AppToml& app_toml, const std::optional<std::string>& image);

}  // namespace quarn
