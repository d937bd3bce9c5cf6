// One overload per command record, in the order of `Commands`. Each arm is a
// single call into its flow; flows print everything themselves and return
// success or the error that main reports once.
#include "commands/dispatch.hpp"

#include <string>
#include <variant>

#include "api/account.hpp"
#include "api/login.hpp"
#include "commands/app_checks.hpp"
#include "commands/app_removal.hpp"
#include "commands/app_views.hpp"
#include "commands/deploy.hpp"
#include "commands/doctor.hpp"
#include "commands/domains.hpp"
#include "commands/events.hpp"
#include "commands/init.hpp"
#include "commands/pg.hpp"
#include "commands/projects.hpp"
#include "commands/run.hpp"
#include "commands/secrets.hpp"
#include "commands/sizing.hpp"
#include "docs/completions.hpp"
#include "docs/docs.hpp"
#include "docs/skill.hpp"
#include "logs/logs_flow.hpp"
#include "registry/configure_docker.hpp"
#include "registry/credential_helper.hpp"
#include "upgrade/upgrade.hpp"

namespace quarn {

namespace {

Result<Finished> finish(Result<Unit> status) {
    if (!status) return Err{std::move(status).error()};
    return Finished{};
}

struct Arms {
    Cli& cli;
    const RunCtx& ctx;

    Result<Finished> operator()(Login& c) { return finish(run_login(cli.api, c, ctx)); }
    Result<Finished> operator()(Logout&) { return finish(run_logout(ctx)); }
    Result<Finished> operator()(Whoami&) { return finish(run_whoami(cli.api, ctx)); }
    Result<Finished> operator()(ConfigureDocker& c) {
        return finish(run_configure_docker(c.registry, ctx));
    }
    Result<Finished> operator()(Init& c) { return finish(run_init(c, ctx)); }
    Result<Finished> operator()(Launch& c) { return finish(run_launch(cli, c, ctx)); }
    Result<Finished> operator()(Deploy& c) {
        return finish(run_deploy(cli, {c.image, c.detach, c.timeout}, ctx));
    }
    Result<Finished> operator()(Status&) { return finish(run_status(cli, ctx)); }
    Result<Finished> operator()(Logs& c) { return finish(run_logs(cli, c.args, ctx)); }
    Result<Finished> operator()(Open&) { return finish(run_open(cli, ctx)); }
    Result<Finished> operator()(Releases&) { return finish(run_releases(cli, ctx)); }
    Result<Finished> operator()(Rollback& c) { return finish(run_rollback(c, cli, ctx)); }
    Result<Finished> operator()(Destroy& c) { return finish(run_destroy(c, cli, ctx)); }
    Result<Finished> operator()(Validate&) { return finish(run_validate(cli, ctx)); }
    Result<Finished> operator()(Diff&) { return finish(run_diff(cli, ctx)); }
    Result<Finished> operator()(Events& c) { return finish(run_events(c, cli, ctx)); }
    Result<Finished> operator()(Doctor&) { return finish(run_doctor(cli, ctx)); }
    Result<Finished> operator()(Sizes&) { return finish(run_sizes(ctx)); }
    Result<Finished> operator()(Scale& c) { return finish(run_scale(c, cli, ctx)); }
    Result<Finished> operator()(Docs& c) { return finish(run_docs(c.full, ctx)); }
    Result<Finished> operator()(Run& c) { return finish(run_job(c, cli, ctx)); }
    Result<Finished> operator()(Runs&) { return finish(run_runs(cli, ctx)); }
    Result<Finished> operator()(Secrets& c) { return finish(run_secrets(cli, c.command, ctx)); }
    Result<Finished> operator()(Domains& c) { return finish(run_domains(c.command, cli, ctx)); }
    Result<Finished> operator()(Projects& c) { return finish(run_projects(c.command, cli, ctx)); }
    Result<Finished> operator()(Pg& c) { return finish(run_pg(cli, c.command, ctx)); }
    Result<Finished> operator()(Upgrade& c) { return finish(run_upgrade(std::move(c), ctx)); }
    Result<Finished> operator()(Completions& c) { return finish(run_completions(c.shell, ctx)); }
    Result<Finished> operator()(Skill& c) { return finish(run_skill(std::move(c), ctx)); }
    Result<Finished> operator()(CredentialHelper& c) {
        return Finished{run_credential_helper(c.verb)};
    }
};

}  // namespace

Result<Finished> dispatch(Cli cli, const RunCtx& ctx) {
    return std::visit(Arms{cli, ctx}, cli.command);
}

}  // namespace quarn
