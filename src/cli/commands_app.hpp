// The declarations of the commands that operate one app: status, open,
// releases, rollback, destroy, validate, diff, events, doctor, sizes, scale,
// run, runs (see declaration.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/declaration.hpp"

namespace quarn {

namespace arg {
inline constexpr Arg<std::optional<std::int64_t>> k_to{"to"};
inline constexpr Arg<std::optional<std::int64_t>> k_replicas{"replicas"};
inline constexpr Arg<OptText> k_size{"size"};
inline constexpr Arg<Texts> k_job_command{"command"};
}  // namespace arg

// The read-only app commands: status, open and releases. Each runs the app
// prologue, makes one GET on the app path, prints for people and ends with the
// answer as its result.
struct Status {
    static constexpr char k_name[] = "status";
    static CommandSpec grammar();
    static Status read(auto&) { return {}; }
};
Result<Unit> run_command(const Cli& cli, const Status& command, const RunCtx& ctx);

struct Open {
    static constexpr char k_name[] = "open";
    static CommandSpec grammar();
    static Open read(auto&) { return {}; }
};
Result<Unit> run_command(const Cli& cli, const Open& command, const RunCtx& ctx);

struct Releases {
    static constexpr char k_name[] = "releases";
    static CommandSpec grammar();
    static Releases read(auto&) { return {}; }
};
Result<Unit> run_command(const Cli& cli, const Releases& command, const RunCtx& ctx);

struct Rollback {
    static constexpr char k_name[] = "rollback";
    std::optional<std::int64_t> to;

    static CommandSpec grammar();
    static Rollback read(auto& r) { return {.to = r.get(arg::k_to)}; }
};
Result<Unit> run_command(const Cli& cli, const Rollback& command, const RunCtx& ctx);

struct Destroy {
    static constexpr char k_name[] = "destroy";
    bool yes = false;

    static CommandSpec grammar();
    static Destroy read(auto& r) { return {.yes = r.get(arg::k_yes)}; }
};
Result<Unit> run_command(const Cli& cli, const Destroy& command, const RunCtx& ctx);

// The two checks of the local app.toml: validate lints it without the
// platform, diff compares the image and replica count with the platform's
// copy. Both need a readable, valid file.
struct Validate {
    static constexpr char k_name[] = "validate";
    static CommandSpec grammar();
    static Validate read(auto&) { return {}; }
};
Result<Unit> run_command(const Cli& cli, const Validate& command, const RunCtx& ctx);

struct Diff {
    static constexpr char k_name[] = "diff";
    static CommandSpec grammar();
    static Diff read(auto&) { return {}; }
};
Result<Unit> run_command(const Cli& cli, const Diff& command, const RunCtx& ctx);

struct Events {
    static constexpr char k_name[] = "events";
    bool follow = false;

    static CommandSpec grammar();
    static Events read(auto& r) { return {.follow = r.get(arg::k_follow)}; }
};
Result<Unit> run_command(const Cli& cli, const Events& command, const RunCtx& ctx);

struct Doctor {
    static constexpr char k_name[] = "doctor";
    static CommandSpec grammar();
    static Doctor read(auto&) { return {}; }
};
Result<Unit> run_command(const Cli& cli, const Doctor& command, const RunCtx& ctx);

// The size catalogue and the imperative scale: `sizes` prints the fixed
// presets; `scale` patches replicas and/or size on the platform directly,
// leaving app.toml as it is (the next deploy sends the file's values again).
struct Sizes {
    static constexpr char k_name[] = "sizes";
    static CommandSpec grammar();
    static Sizes read(auto&) { return {}; }
};
Result<Unit> run_command(const Cli& cli, const Sizes& command, const RunCtx& ctx);

struct Scale {
    static constexpr char k_name[] = "scale";
    std::optional<std::int64_t> replicas;
    OptText size;

    static CommandSpec grammar();
    static Scale read(auto& r) {
        return {.replicas = r.get(arg::k_replicas), .size = r.get(arg::k_size)};
    }
};
Result<Unit> run_command(const Cli& cli, const Scale& command, const RunCtx& ctx);

struct Run {
    static constexpr char k_name[] = "run";
    OptText image;
    Texts command;

    static CommandSpec grammar();
    static Run read(auto& r) {
        return {.image = r.get(arg::k_image), .command = r.get(arg::k_job_command)};
    }
};
Result<Unit> run_command(const Cli& cli, const Run& command, const RunCtx& ctx);

struct Runs {
    static constexpr char k_name[] = "runs";
    static CommandSpec grammar();
    static Runs read(auto&) { return {}; }
};
Result<Unit> run_command(const Cli& cli, const Runs& command, const RunCtx& ctx);

}  // namespace quarn
