/*
 * Runs `init` by passing the command's name, image, port and kind to init_app_toml.
 */
#include "cli/records.hpp"
#include "output/output.hpp"

#include "config/init_app_toml.hpp"

namespace quarn {

Result<Unit> run_init(const Cli&, const Init& command, const RunCtx& ctx) {
    return init_app_toml({command.name, command.image, command.port, command.kind}, ctx);
}

}  // namespace quarn
