// launch = init, then deploy. The init step's envelope comes first on
// standard output; a failed deploy leaves the written app.toml in place, so
// the next attempt is `deploy`, not a second `launch`.
#include "cli/records.hpp"
#include "commands/deploy.hpp"
#include "config/init_app_toml.hpp"
#include "output/output.hpp"

namespace quarn {

Result<Unit> run_launch(const Cli& cli, const Launch& command, const RunCtx& ctx) {
    auto written = init_app_toml({command.name, command.image, command.port, command.kind}, ctx);
    if (!written) return written;
    return run_deploy(
        cli, Deploy{.image = command.image, .detach = command.detach, .timeout = command.timeout},
        ctx);
}

}  // namespace quarn
