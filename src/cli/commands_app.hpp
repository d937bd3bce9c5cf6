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
struct Status;
Result<Unit> run_status(const Cli& cli, const Status& command, const RunCtx& ctx);
struct Status {
    static constexpr char k_name[] = "status";
    static constexpr Flow<Status> k_flow = run_status;
    static CommandSpec grammar();
    static Status read(auto&) { return {}; }
};

struct Open;
Result<Unit> run_open(const Cli& cli, const Open& command, const RunCtx& ctx);
struct Open {
    static constexpr char k_name[] = "open";
    static constexpr Flow<Open> k_flow = run_open;
    static CommandSpec grammar();
    static Open read(auto&) { return {}; }
};

struct Releases;
Result<Unit> run_releases(const Cli& cli, const Releases& command, const RunCtx& ctx);
struct Releases {
    static constexpr char k_name[] = "releases";
    static constexpr Flow<Releases> k_flow = run_releases;
    static CommandSpec grammar();
    static Releases read(auto&) { return {}; }
};

struct Rollback;
Result<Unit> run_rollback(const Cli& cli, const Rollback& command, const RunCtx& ctx);
struct Rollback {
    static constexpr char k_name[] = "rollback";
    static constexpr Flow<Rollback> k_flow = run_rollback;
    std::optional<std::int64_t> to;

    static CommandSpec grammar();
    static Rollback read(auto& r) { return {.to = r.get(arg::k_to)}; }
};

struct Destroy;
Result<Unit> run_destroy(const Cli& cli, const Destroy& command, const RunCtx& ctx);
struct Destroy {
    static constexpr char k_name[] = "destroy";
    static constexpr Flow<Destroy> k_flow = run_destroy;
    bool yes = false;

    static CommandSpec grammar();
    static Destroy read(auto& r) { return {.yes = r.get(arg::k_yes)}; }
};

// The two checks of the local app.toml: validate lints it without the
// platform, diff compares the image and replica count with the platform's
// copy. Both need a readable, valid file.
struct Validate;
Result<Unit> run_validate(const Cli& cli, const Validate& command, const RunCtx& ctx);
struct Validate {
    static constexpr char k_name[] = "validate";
    static constexpr Flow<Validate> k_flow = run_validate;
    static CommandSpec grammar();
    static Validate read(auto&) { return {}; }
};

struct Diff;
Result<Unit> run_diff(const Cli& cli, const Diff& command, const RunCtx& ctx);
struct Diff {
    static constexpr char k_name[] = "diff";
    static constexpr Flow<Diff> k_flow = run_diff;
    static CommandSpec grammar();
    static Diff read(auto&) { return {}; }
};

struct Events;
Result<Unit> run_events(const Cli& cli, const Events& command, const RunCtx& ctx);
struct Events {
    static constexpr char k_name[] = "events";
    static constexpr Flow<Events> k_flow = run_events;
    bool follow = false;

    static CommandSpec grammar();
    static Events read(auto& r) { return {.follow = r.get(arg::k_follow)}; }
};

struct Doctor;
Result<Unit> run_doctor(const Cli& cli, const Doctor& command, const RunCtx& ctx);
struct Doctor {
    static constexpr char k_name[] = "doctor";
    static constexpr Flow<Doctor> k_flow = run_doctor;
    static CommandSpec grammar();
    static Doctor read(auto&) { return {}; }
};

// The size catalogue and the imperative scale: `sizes` prints the fixed
// presets; `scale` patches replicas and/or size on the platform directly,
// leaving app.toml as it is (the next deploy sends the file's values again).
struct Sizes;
Result<Unit> run_sizes(const Cli& cli, const Sizes& command, const RunCtx& ctx);
struct Sizes {
    static constexpr char k_name[] = "sizes";
    static constexpr Flow<Sizes> k_flow = run_sizes;
    static CommandSpec grammar();
    static Sizes read(auto&) { return {}; }
};

struct Scale;
Result<Unit> run_scale(const Cli& cli, const Scale& command, const RunCtx& ctx);
struct Scale {
    static constexpr char k_name[] = "scale";
    static constexpr Flow<Scale> k_flow = run_scale;
    std::optional<std::int64_t> replicas;
    OptText size;

    static CommandSpec grammar();
    static Scale read(auto& r) {
        return {.replicas = r.get(arg::k_replicas), .size = r.get(arg::k_size)};
    }
};

struct Run;
Result<Unit> run_job(const Cli& cli, const Run& command, const RunCtx& ctx);
struct Run {
    static constexpr char k_name[] = "run";
    static constexpr Flow<Run> k_flow = run_job;
    OptText image;
    Texts command;

    static CommandSpec grammar();
    static Run read(auto& r) {
        return {.image = r.get(arg::k_image), .command = r.get(arg::k_job_command)};
    }
};

struct Runs;
Result<Unit> run_runs(const Cli& cli, const Runs& command, const RunCtx& ctx);
struct Runs {
    static constexpr char k_name[] = "runs";
    static constexpr Flow<Runs> k_flow = run_runs;
    static CommandSpec grammar();
    static Runs read(auto&) { return {}; }
};

}  // namespace quarn
