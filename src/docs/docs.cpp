#include "docs/docs.hpp"

#include <array>
#include <cstdio>
#include <string_view>

#include "cli/records.hpp"
#include "docs/reference_texts.hpp"

namespace quarn {

namespace {

// The commands a script or agent is meant to use; `pg`, `upgrade` and the
// hidden credential helper are left out on purpose.
constexpr std::array<std::string_view, 27> k_documented_commands = {
    "login",    "logout",      "whoami",   "configure-docker",
    "init",     "launch",      "deploy",   "status",
    "logs",     "open",        "releases", "rollback",
    "destroy",  "validate",    "diff",     "events",
    "doctor",   "docs",        "sizes",    "scale",
    "run",      "runs",        "secrets",  "domains",
    "projects", "completions", "skill",
};

// The exit codes a script can branch on; `budget_exhausted` is not listed.
constexpr std::array<ErrorKind, 9> k_documented_exit_codes = {
    ErrorKind::ok,        ErrorKind::failure,  ErrorKind::usage,         ErrorKind::auth,
    ErrorKind::not_found, ErrorKind::conflict, ErrorKind::deploy_failed, ErrorKind::timeout,
    ErrorKind::network,
};

json exit_codes() {
    json codes = json::object();
    for (ErrorKind kind : k_documented_exit_codes) {
        codes[std::to_string(exit_code(kind))] = std::string(code_text(kind));
    }
    return codes;
}

json app_toml_schema() {
    return {
        {"app", "string"},
        {"project", "string?"},
        {"kind", "web|worker|cron"},
        {"deploy", {{"image", "string"}}},
        {"http",
         {{"port", "int"},
          {"checks", {{"path", "string"}, {"interval", "dur"}, {"timeout", "dur"}}}}},
        {"env", "map"},
        {"scale", {{"replicas", "int"}, {"size", "string"}}},
        {"network", {{"network", "string"}, {"security_groups", "[string]"}}},
        {"cron", {{"schedule", "cron"}, {"command", "[string]"}}},
    };
}

}  // namespace

json cli_docs() {
    json commands = json::array();
    for (std::string_view name : k_documented_commands) commands.push_back(std::string(name));
    return {
        {"cli", "quarn"},
        {"openapi", "/v1/openapi.json"},
        {"exitCodes", exit_codes()},
        {"commands", std::move(commands)},
        {"appToml", app_toml_schema()},
    };
}

Result<Unit> run_docs(const Cli&, const Docs& docs, const RunCtx& ctx) {
    const bool full = docs.full;
    if (!ctx.json) {
        write_stdout_text(reference_text(ReferenceText::docs));
        // The help already ends with a line break of its own.
        if (full) {
            const std::string_view help = reference_text(ReferenceText::long_help);
            std::fwrite(help.data(), 1, help.size(), stdout);
        }
        return ok_unit;  // in text mode the result prints nothing
    }
    emit_result_text(ctx, reference_text(ReferenceText::docs_json));
    return ok_unit;
}

}  // namespace quarn
