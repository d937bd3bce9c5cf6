// The parsed command line as plain records. Each command's record is declared
// with its name, grammar, reader and flow in one of the commands_*.hpp
// headers (see declaration.hpp); `Commands` is the one list of them, in the
// order the help lists them. Everything else that goes by command (the names,
// the root of the grammar, reading the parse, the dispatch) is derived from
// this variant.
#pragma once

#include <array>
#include <string_view>
#include <variant>

#include "cli/commands_account.hpp"
#include "cli/commands_app.hpp"
#include "cli/commands_logs.hpp"
#include "cli/commands_pg.hpp"
#include "cli/commands_resources.hpp"
#include "cli/commands_tools.hpp"
#include "cli/declaration.hpp"

namespace quarn {

using Commands = std::variant<Login, Logout, Whoami, ConfigureDocker, Init, Launch, Deploy, Status,
                              Logs, Open, Releases, Rollback, Destroy, Validate, Diff, Events,
                              Doctor, Docs, Sizes, Scale, Run, Runs, Secrets, Domains, Projects, Pg,
                              Upgrade, Completions, Skill, CredentialHelper>;

inline constexpr auto k_command_names = Alternatives<Commands>::k_names;

inline std::string_view command_name(const Commands& command) {
    return k_command_names[command.index()];
}

namespace arg {
inline constexpr Arg<bool> k_json{"json"};
inline constexpr Arg<OptText> k_api{"api"};
inline constexpr Arg<OptText> k_project{"project"};
inline constexpr Arg<OptText> k_app{"app"};
}  // namespace arg

// The parsed command line: the four global options and the chosen command.
struct Cli {
    bool json = false;
    OptText api;
    OptText project;
    OptText app;
    Commands command;

    static Cli read(auto& r) {
        return {.json = r.get(arg::k_json),
                .api = r.get(arg::k_api),
                .project = r.get(arg::k_project),
                .app = r.get(arg::k_app),
                .command = r.get(k_subcommand<Commands>)};
    }
};

}  // namespace quarn
