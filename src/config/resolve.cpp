#include "config/resolve.hpp"

#include <array>

#include "config/context.hpp"

namespace quarn {

namespace {

constexpr const char* k_no_project =
    "no project — pass --project, set it in app.toml, or `quarn projects use <p>`";
constexpr const char* k_no_app =
    "no app — pass -a/--app or run inside a directory with an app.toml";

// Unicode White_Space, as UTF-8, so that a no-break or ideographic space
// counts as blank like an ASCII one. U+2000 to U+200A are a range and are
// tested apart.
constexpr std::array<std::string_view, 14> k_white_space = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
    "\xE2\x81\x9F", "\xE3\x80\x80",
};

std::size_t white_space_at_start(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 2) == "\xE2\x80" &&
        static_cast<unsigned char>(text[2]) <= 0x8A &&
        static_cast<unsigned char>(text[2]) >= 0x80) {
        return 3;
    }
    for (std::string_view space : k_white_space) {
        if (text.substr(0, space.size()) == space) return space.size();
    }
    return 0;
}

// Empty once leading and trailing white space is gone, that is, nothing but
// white space.
bool is_blank_name(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = white_space_at_start(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::optional<std::string> project_candidate(const Cli& cli, const AppToml* app_toml) {
    if (cli.project) return cli.project;
    if (app_toml && app_toml->project) return app_toml->project;
    if (auto saved = load_saved_context()) return std::move(saved->project);
    return std::nullopt;
}

}  // namespace

Result<std::string> resolve_project(const Cli& cli, const AppToml* app_toml) {
    auto candidate = project_candidate(cli, app_toml);
    if (!candidate || is_blank_name(*candidate)) {
        return Err{make_error(ErrorKind::usage, k_no_project)};
    }
    return *std::move(candidate);
}

Result<std::string> resolve_app_name(const std::optional<std::string>& app_flag,
                                     const AppToml* app_toml) {
    std::optional<std::string> candidate = app_flag;
    if (!candidate && app_toml) candidate = app_toml->app;
    if (!candidate || is_blank_name(*candidate)) return Err{make_error(ErrorKind::usage, k_no_app)};
    return *std::move(candidate);
}

Result<std::string> resolve_app(const Cli& cli, const AppToml* app_toml) {
    return resolve_app_name(cli.app, app_toml);
}

}  // namespace quarn
