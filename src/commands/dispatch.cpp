// The one way from the program's main into the commands: the flow of the
// chosen record names. Flows print everything themselves and
// return success or the error that main reports once.
#include "commands/dispatch.hpp"

#include <type_traits>
#include <utility>
#include <variant>

namespace quarn {

namespace {

Result<Finished> finished(Result<Unit> status) {
    if (!status) return Err{std::move(status).error()};
    return Finished{};
}
Result<Finished> finished(Result<Finished> status) { return status; }

}  // namespace

Result<Finished> dispatch(Cli cli, const RunCtx& ctx) {
    return std::visit(
        [&](const auto& command) {
            return finished(std::remove_cvref_t<decltype(command)>::k_flow(cli, command, ctx));
        },
        cli.command);
}

}  // namespace quarn
