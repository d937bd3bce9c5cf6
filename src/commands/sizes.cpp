#include <cstdio>
#include <string>

#include "cli/records.hpp"
#include "commands/app_spec.hpp"
#include "output/output.hpp"

namespace quarn {

namespace {

// The unit letters sit inside the right-aligned column, so each CPU cell is
// 8 wide under "vCPU" and each memory cell 10 wide under "MEMORY".
std::string size_line(const SizePreset& preset) {
    char line[96];
    std::snprintf(line, sizeof line, "%-10.*s %7llum %8lluMi", static_cast<int>(preset.name.size()),
                  preset.name.data(), static_cast<unsigned long long>(preset.cpu_millis),
                  static_cast<unsigned long long>(preset.memory_mb));
    return line;
}

json size_row(const SizePreset& preset) {
    return {{"cpuMillis", preset.cpu_millis},
            {"memoryMb", preset.memory_mb},
            {"name", std::string(preset.name)}};
}

}  // namespace

Result<Unit> run_sizes(const Cli&, const Sizes&, const RunCtx& ctx) {
    say(ctx.json, "SIZE           vCPU     MEMORY");
    json rows = json::array();
    for (const auto& preset : k_size_presets) {
        say(ctx.json, size_line(preset));
        rows.push_back(size_row(preset));
    }
    emit_result(ctx, std::move(rows));
    return ok_unit;
}

}  // namespace quarn
