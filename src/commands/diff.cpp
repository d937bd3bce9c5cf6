// Only the two settings both sides hold are compared; a difference is a
// report, not a failure, so scripts read `inSync` rather than the exit code.
#include "api/json_read.hpp"
#include "api/request.hpp"
#include "cli/records.hpp"
#include "commands/app_prologue.hpp"
#include "output/output.hpp"

namespace quarn {

namespace {

// Adds a row only when the two values differ as JSON, so type counts too: a local integer 2 and a
// server text "2" would still make a row.
void add_row(json& rows, const char* field, json local, json server) {
    if (local == server) return;
    rows.push_back({{"field", field}, {"local", std::move(local)}, {"server", std::move(server)}});
}

json compare(const AppToml& file, const json& app) {
    json rows = json::array();
    // The image is compared only when app.toml names a non-empty one; a server app without
    // `/spec/image` then reads as "" and shows as a difference.
    if (file.deploy.image && !file.deploy.image->empty()) {
        add_row(rows, "image", *file.deploy.image, read_text_or(app, "/spec/image", ""));
    }
    // The defaults are not the same: a file without replicas reads as 1 and a server without
    // `/spec/replicas` as 0, so that pair reports local=1 server=0.
    add_row(rows, "replicas", file.scale.replicas.value_or(1),
            read_int_or(app, "/spec/replicas", 0));
    return rows;
}

std::string difference_line(const json& row) {
    return "~ " + row["field"].get<std::string>() + ": local=" + compact_json(row["local"]) +
           " server=" + compact_json(row["server"]);
}

}  // namespace

Result<Unit> run_diff(const Cli& cli, const Diff&, const RunCtx& ctx) {
    auto target = run_app_prologue(cli, k_file_app_steps);
    if (!target) return Err{std::move(target).error()};
    auto app = api_get(target->session, target->path());
    if (!app) return Err{std::move(app).error()};
    json rows = compare(*target->file(), *app);
    for (const auto& row : rows) say(ctx.json, difference_line(row));
    if (rows.empty()) say(ctx.json, "✓ app.toml matches the server's desired state.");
    // Taken before the next line moves `rows` away, since a moved-from array is no longer a
    // reliable answer to empty().
    const bool in_sync = rows.empty();
    emit_result(ctx, {{"diff", std::move(rows)}, {"inSync", in_sync}});
    return ok_unit;
}

}  // namespace quarn
