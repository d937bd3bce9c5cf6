// The declaration of `pg` (alias `db`), the managed databases, and its
// subcommands (see declaration.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cli/declaration.hpp"

namespace quarn {

namespace arg {
// FieldReader::get takes its field type from this identifier's type. For a std::string id such as
// this one, a line with no value, and a grammar with no default, fails the conversion with "the
// following required argument was not provided: name".
inline constexpr Arg<std::string> k_database{"name"};
inline constexpr Arg<std::string> k_offering{"offering"};
inline constexpr Arg<std::string> k_plan{"plan"};
inline constexpr Arg<OptText> k_network{"network"};
// A Texts identifier yields every value in command-line order, or an empty list when none was
// given, and its reading never fails.
inline constexpr Arg<Texts> k_security_group{"security_group"};
inline constexpr Arg<OptText> k_topology{"topology"};
inline constexpr Arg<OptText> k_persistence{"persistence"};
inline constexpr Arg<OptText> k_fsync{"fsync"};
// Read as a bool, this is true when Matches::values returns any value, which for a flag means it
// was given at least once. It is false otherwise, and the conversion fails only when the command
// has no such argument.
inline constexpr Arg<bool> k_auto_failover{"auto_failover"};
// Absent, this stays nullopt. Given text that is not plain decimal, such as "-5" or "1e3", makes
// parse_decimal_u64 return nothing, and internal_fault then aborts the program rather than failing
// the conversion.
inline constexpr Arg<std::optional<std::uint64_t>> k_failover_after{"failover_after"};
inline constexpr Arg<std::string> k_state{"state"};
inline constexpr Arg<std::optional<std::uint64_t>> k_after{"after"};
}  // namespace arg

// read sets every field, so these initialisers apply only to a record built directly. One such
// record is the PgCommand{} the subcommand reader returns after a failure, where PgCreate, as the
// first alternative, gets "postgres" and "dev".
struct PgCreate {
    static constexpr char k_name[] = "create";
    std::string name;
    std::string offering = "postgres";
    std::string plan = "dev";
    OptText network;
    Texts security_group;
    OptText topology;
    OptText persistence;
    OptText fsync;
    bool auto_failover = false;
    std::optional<std::uint64_t> failover_after;
    bool detach = false;

    static CommandSpec grammar();
    // The initialisers run in the order written, and FieldReader keeps only the first failure, so
    // the missing argument reported is the earliest one here. k_detach is the shared identifier
    // from declaration.hpp.
    static PgCreate read(auto& r) {
        return {.name = r.get(arg::k_database),
                .offering = r.get(arg::k_offering),
                .plan = r.get(arg::k_plan),
                .network = r.get(arg::k_network),
                .security_group = r.get(arg::k_security_group),
                .topology = r.get(arg::k_topology),
                .persistence = r.get(arg::k_persistence),
                .fsync = r.get(arg::k_fsync),
                .auto_failover = r.get(arg::k_auto_failover),
                .failover_after = r.get(arg::k_failover_after),
                .detach = r.get(arg::k_detach)};
    }
};
// `after` is read through k_after, which is distinct from PgCreate's k_failover_after; it stays
// nullopt when the line gives no value.
struct PgFailover {
    static constexpr char k_name[] = "failover";
    std::string name;
    std::string state;
    std::optional<std::uint64_t> after;

    static CommandSpec grammar();
    static PgFailover read(auto& r) {
        return {.name = r.get(arg::k_database),
                .state = r.get(arg::k_state),
                .after = r.get(arg::k_after)};
    }
};
// With no fields, read ignores the reader, so converting `list` can never fail.
struct PgList {
    static constexpr char k_name[] = "list";
    static CommandSpec grammar();
    static PgList read(auto&) { return {}; }
};
struct PgUri {
    static constexpr char k_name[] = "uri";
    std::string name;

    static CommandSpec grammar();
    static PgUri read(auto& r) { return {.name = r.get(arg::k_database)}; }
};
struct PgAttach {
    static constexpr char k_name[] = "attach";
    std::string name;

    static CommandSpec grammar();
    static PgAttach read(auto& r) { return {.name = r.get(arg::k_database)}; }
};
// `yes` uses the shared k_yes identifier and is false unless the flag was given.
struct PgDestroy {
    static constexpr char k_name[] = "destroy";
    std::string name;
    bool yes = false;

    static CommandSpec grammar();
    static PgDestroy read(auto& r) {
        return {.name = r.get(arg::k_database), .yes = r.get(arg::k_yes)};
    }
};
using PgCommand = std::variant<PgCreate, PgFailover, PgList, PgUri, PgAttach, PgDestroy>;

// pg (alias db): managed databases of a project. A database is a service
// instance of a catalog offering, reached through a private endpoint in one of
// the project's networks; its connection URI lives in the project secret
// "svc-{name}", written by the platform.
struct Pg;
// Declared ahead of Pg so that k_flow can point to it; the signature must match Flow<Pg>.
Result<Unit> run_pg(const Cli& cli, const Pg& command, const RunCtx& ctx);
// read_one_of picks the chosen subcommand by comparing the read name with each record's k_name. A
// missing subcommand records "a subcommand is required but one was not provided", and the record
// then holds a default PgCreate.
struct Pg {
    static constexpr char k_name[] = "pg";
    // command_outlines copies this into the outline's aliases, and find_subcommand accepts either
    // word. After parsing, the read name is "pg" even when "db" was typed.
    static constexpr char k_alias[] = "db";
    static constexpr Flow<Pg> k_flow = run_pg;
    PgCommand command;

    static CommandSpec grammar();
    static Pg read(auto& r) { return {.command = r.get(k_subcommand<PgCommand>)}; }
};

}  // namespace quarn
