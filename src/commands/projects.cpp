/*
 * Lists the projects of every organisation the session can read, and saves a chosen default
 * project. run_projects sends a ProjectsUse command to use_project, which only calls save_context
 * and needs no session. Any other command goes to list_projects, which requires a session.
 * collect_projects then reads /v1/orgs and each organisation's project list in turn. Finally one
 * id per project is printed before the whole array is emitted.
 */
#include "commands/projects.hpp"

#include <variant>
#include <vector>

#include "api/json_read.hpp"
#include "api/request.hpp"
#include "cli/records.hpp"
#include "config/api_paths.hpp"
#include "config/context.hpp"

namespace quarn {

namespace {

// Organisations without a readable id are skipped; a non-array answer yields no ids and so no
// project requests.
std::vector<std::string> org_ids(const json& orgs) {
    std::vector<std::string> ids;
    if (!orgs.is_array()) return ids;
    for (const auto& org : orgs) {
        if (auto id = read_id(org, "/metadata/id")) ids.push_back(*std::move(id));
    }
    return ids;
}

// Falls back to a top-level /id, then to "?", so every project prints a line.
std::string display_id(const json& project) {
    if (auto id = metadata_id(project)) return *id;
    return read_text_or(project, "/id", "?");
}

// Every project of every organisation, organisation by organisation. One
// failed read fails the whole listing before anything is printed.
Result<json> collect_projects(const Session& session) {
    auto orgs = api_get(session, "/v1/orgs");
    if (!orgs) return Err{std::move(orgs).error()};
    json projects = json::array();
    for (const auto& org : org_ids(*orgs)) {
        auto page = api_get(session, "/v1/orgs/" + path_segment(org) + "/projects");
        if (!page) return Err{std::move(page).error()};
        // A page that is not an array is skipped rather than failing the listing.
        if (!page->is_array()) continue;
        for (auto& project : *page) projects.push_back(std::move(project));
    }
    return projects;
}

Result<Unit> list_projects(const Cli& cli, const RunCtx& ctx) {
    auto session = require_session(cli.api);
    if (!session) return Err{std::move(session).error()};
    auto projects = collect_projects(*session);
    if (!projects) return Err{std::move(projects).error()};
    for (const auto& project : *projects) say(ctx.json, display_id(project));
    emit_result(ctx, *std::move(projects));
    return ok_unit;
}

Result<Unit> use_project(const std::string& project, const RunCtx& ctx) {
    if (auto saved = save_context(project); !saved) return saved;
    say(ctx.json, "✓ Default project set to " + project + ".");
    emit_result(ctx, {{"project", project}});
    return ok_unit;
}

}  // namespace

std::optional<std::string> metadata_id(const json& value) {
    return read_text(value, "/metadata/id");
}

Result<Unit> run_projects(const Cli& cli, const Projects& projects, const RunCtx& ctx) {
    const ProjectsCommand& command = projects.command;
    if (const auto* use = std::get_if<ProjectsUse>(&command)) return use_project(use->project, ctx);
    return list_projects(cli, ctx);
}

}  // namespace quarn
