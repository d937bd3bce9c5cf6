// The declarations of the account and setup commands: login, logout, whoami,
// configure-docker, init, launch, deploy (see declaration.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/declaration.hpp"

namespace quarn {

namespace arg {
// Each Arg's type parameter is the type r.get returns in read(). Options without a grammar default
// use OptText or std::optional, so an option that is left out stays empty.
inline constexpr Arg<OptText> k_email{"email"};
inline constexpr Arg<bool> k_no_browser{"no_browser"};
inline constexpr Arg<std::string> k_registry{"registry"};
inline constexpr Arg<OptText> k_app_name{"name"};
// The grammar gives no default, so an omitted port reads as nullopt.
inline constexpr Arg<std::optional<std::int64_t>> k_port{"port"};
inline constexpr Arg<std::string> k_kind{"kind"};
inline constexpr Arg<std::string> k_timeout{"timeout"};
}  // namespace arg

// Declared ahead so that run_login can name Login, and k_flow inside the struct can then bind
// run_login.
struct Login;
Result<Unit> run_login(const Cli& cli, const Login& command, const RunCtx& ctx);
struct Login {
    static constexpr char k_name[] = "login";
    // k_flow ties the command's struct to the function that runs it. Each command struct in this
    // header has k_name, k_flow, grammar() and read().
    static constexpr Flow<Login> k_flow = run_login;
    OptText email;
    bool no_browser = false;

    static CommandSpec grammar();
    // read() is a template over the reader type. Its designated initializers must list members in
    // declaration order, so a new field goes into the same place in both.
    static Login read(auto& r) {
        return {.email = r.get(arg::k_email), .no_browser = r.get(arg::k_no_browser)};
    }
};

struct Logout;
Result<Unit> run_logout(const Cli& cli, const Logout& command, const RunCtx& ctx);
struct Logout {
    static constexpr char k_name[] = "logout";
    static constexpr Flow<Logout> k_flow = run_logout;
    static CommandSpec grammar();
    // Logout takes no arguments, so the reader is unused and an empty command comes back.
    static Logout read(auto&) { return {}; }
};

struct Whoami;
Result<Unit> run_whoami(const Cli& cli, const Whoami& command, const RunCtx& ctx);
struct Whoami {
    static constexpr char k_name[] = "whoami";
    static constexpr Flow<Whoami> k_flow = run_whoami;
    static CommandSpec grammar();
    static Whoami read(auto&) { return {}; }
};

struct ConfigureDocker;
Result<Unit> run_configure_docker(const Cli& cli, const ConfigureDocker& command,
                                  const RunCtx& ctx);
struct ConfigureDocker {
    static constexpr char k_name[] = "configure-docker";
    static constexpr Flow<ConfigureDocker> k_flow = run_configure_docker;
    // Never empty after a parse, because the grammar supplies the default registry host.
    std::string registry;

    static CommandSpec grammar();
    static ConfigureDocker read(auto& r) { return {.registry = r.get(arg::k_registry)}; }
};

// The `init` and `launch` commands. Both write app.toml the same way;
// `launch` then deploys what it wrote, and only when the write succeeded.
struct Init;
Result<Unit> run_init(const Cli& cli, const Init& command, const RunCtx& ctx);
struct Init {
    static constexpr char k_name[] = "init";
    static constexpr Flow<Init> k_flow = run_init;
    OptText name;
    OptText image;
    std::optional<std::int64_t> port;
    // Only a default-built Init uses this initializer. read() always overwrites it with the parsed
    // value, and the grammar also defaults that value to "web".
    std::string kind = "web";

    static CommandSpec grammar();
    static Init read(auto& r) {
        return {.name = r.get(arg::k_app_name),
                .image = r.get(arg::k_image),
                .port = r.get(arg::k_port),
                .kind = r.get(arg::k_kind)};
    }
};

struct Launch;
Result<Unit> run_launch(const Cli& cli, const Launch& command, const RunCtx& ctx);
struct Launch {
    static constexpr char k_name[] = "launch";
    static constexpr Flow<Launch> k_flow = run_launch;
    OptText name;
    OptText image;
    std::optional<std::int64_t> port;
    std::string kind = "web";
    bool detach = false;
    // A string, as k_timeout's type says. The grammar's default is the same "5m".
    std::string timeout = "5m";

    static CommandSpec grammar();
    // Reads Init's four fields plus detach and timeout, matching the options Launch::grammar
    // lists.
    static Launch read(auto& r) {
        return {.name = r.get(arg::k_app_name),
                .image = r.get(arg::k_image),
                .port = r.get(arg::k_port),
                .kind = r.get(arg::k_kind),
                .detach = r.get(arg::k_detach),
                .timeout = r.get(arg::k_timeout)};
    }
};

struct Deploy;
Result<Unit> run_deploy(const Cli& cli, const Deploy& command, const RunCtx& ctx);
struct Deploy {
    static constexpr char k_name[] = "deploy";
    static constexpr Flow<Deploy> k_flow = run_deploy;
    OptText image;
    bool detach = false;
    std::string timeout = "5m";

    static CommandSpec grammar();
    static Deploy read(auto& r) {
        return {.image = r.get(arg::k_image),
                .detach = r.get(arg::k_detach),
                .timeout = r.get(arg::k_timeout)};
    }
};

}  // namespace quarn
