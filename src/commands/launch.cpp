// launch = init, then deploy. The init step's envelope comes first on
// standard output; a failed deploy leaves the written app.toml in place, so
// the next attempt is `deploy`, not a second `launch`.
#include "commands/deploy.hpp"
#include "commands/init.hpp"
#include "config/init_app_toml.hpp"

namespace quarn {

Result<Unit> run_launch(const Cli& cli, const Launch& command, const RunCtx& ctx) {
    auto written = init_app_toml({command.name, command.image, command.port, command.kind}, ctx);
    if (!written) return written;
    return run_deploy(cli, {command.image, command.detach, command.timeout}, ctx);
}

}  // namespace quarn
