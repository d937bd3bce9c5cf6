#include "docs/skill.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "cli/records.hpp"
#include "docs/reference_texts.hpp"
#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view k_skill_name = "quarn";
constexpr std::string_view k_skill_file = "SKILL.md";

std::string os_error(const std::error_code& code) {
    return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

// `--dir` is the folder itself; otherwise the skills folder below the home
// folder, where an empty HOME counts as set (the current folder).
std::optional<fs::path> skill_folder(const OptText& dir) {
    if (dir) return fs::path(*dir);
    const char* home = std::getenv("HOME");
    if (home == nullptr) home = std::getenv("USERPROFILE");
    if (home == nullptr) return std::nullopt;
    return fs::path(home) / ".claude" / "skills" / std::string(k_skill_name);
}

Result<Unit> print_skill(const RunCtx& ctx) {
    // The program's own text of many lines: said as it is, breaks included.
    if (!ctx.json) write_stdout_text(skill_text());
    emit_result(ctx, {{"action", "print"}, {"bytes", k_skill_md.size()}, {"name", k_skill_name}});
    return ok_unit;
}

Result<Unit> install_skill(const OptText& dir, const RunCtx& ctx) {
    const std::optional<fs::path> folder = skill_folder(dir);
    if (!folder) {
        return Err{
            make_error(ErrorKind::failure, "cannot locate home dir — set HOME or pass --dir")};
    }
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) {
        return Err{make_error(ErrorKind::failure,
                              "cannot create " + path_text(*folder) + ": " + os_error(ec))};
    }
    const fs::path file = *folder / std::string(k_skill_file);
    // Through a temporary file and one rename, so an agent never reads half a skill.
    if (auto written = replace_file(file, k_skill_md, ReplaceOptions{}); !written) {
        return Err{make_error(ErrorKind::failure,
                              "cannot write " + path_text(file) + ": " + written.error().message)};
    }
    say(ctx.json, "quarn: installed Claude Code skill -> " + path_text(file));
    emit_result(ctx, {{"action", "install"}, {"name", k_skill_name}, {"path", path_text(file)}});
    return ok_unit;
}

}  // namespace

std::string_view skill_text() { return reference_text(ReferenceText::skill); }

Result<Unit> run_skill(const Cli&, const Skill& skill, const RunCtx& ctx) {
    if (!skill.install) return print_skill(ctx);
    return install_skill(skill.dir, ctx);
}

}  // namespace quarn
