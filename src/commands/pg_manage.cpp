// The pg subcommands besides create: list, uri, attach, failover, destroy.
// Each names its database by name and finds the instance through the
// project's instance list.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "api/json_read.hpp"
#include "api/request.hpp"
#include "commands/pg_flows.hpp"
#include "commands/spec_name.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

// The address of each instance by its id: the VIP of the first endpoint that
// serves it ("-" when that one has none). One pass over the endpoints, so a
// project with thousands of databases lists as fast as it reads.
std::unordered_map<std::string, std::string> first_addresses(const json& endpoints) {
    std::unordered_map<std::string, std::string> addresses;
    if (!endpoints.is_array()) return addresses;
    for (const json& endpoint : endpoints) {
        auto instance = read_text(endpoint, "/spec/instance");
        if (!instance) continue;
        auto [slot, first] = addresses.try_emplace(*std::move(instance));
        if (first) slot->second = read_text_or(endpoint, "/status/vip", "-");
    }
    return addresses;
}

// An instance without an id is looked up as the empty text, as endpoints may
// name it so.
void print_database_lines(const json& instances, const json& endpoints, const RunCtx& ctx) {
    if (!instances.is_array()) return;
    const auto addresses = first_addresses(endpoints);
    for (const json& instance : instances) {
        const auto address = addresses.find(read_text_or(instance, "/metadata/id", ""));
        say(ctx.json, pad_right(read_text_or(instance, "/spec/name", "?"), 20) + " " +
                          pad_right(read_text_or(instance, "/status/phase", "?"), 12) + " " +
                          (address == addresses.end() ? "-" : address->second));
    }
}

Result<std::string> find_instance_id(const AppTarget& target, const std::string& name) {
    auto instances = api_get(target.session, service_instances_path(target.project));
    if (!instances) return Err{std::move(instances).error()};
    const json* instance = find_by_spec_name(*instances, name);
    if (!instance) return Err{make_error(ErrorKind::not_found, "no database '" + name + "'")};
    return entry_id(*instance, "database", name);
}

struct StateWord {
    std::string_view word;
    bool on;
};

constexpr std::array<StateWord, 10> k_state_words = {{
    {"on", true},
    {"yes", true},
    {"true", true},
    {"enable", true},
    {"enabled", true},
    {"no", false},
    {"off", false},
    {"false", false},
    {"disable", false},
    {"disabled", false},
}};

Result<bool> parse_failover_state(std::string_view text) {
    std::string word(trim_unicode(text));
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const StateWord& entry : k_state_words) {
        if (entry.word == word) return entry.on;
    }
    return Err{make_error(ErrorKind::usage, "expected `on` or `off`, got '" + word + "'")};
}

json failover_body(bool on, const std::optional<std::uint64_t>& after) {
    json grace = on && after ? json(*after) : json(nullptr);
    return {{"spec", {{"params", {{"autoFailover", on}, {"autoFailoverGraceSeconds", grace}}}}}};
}

void report_failover(const std::string& name, bool on, const json& answer, const RunCtx& ctx) {
    if (!on) {
        say(ctx.json, "✓ " + name +
                          ": automatic failover off — nothing moves the write address until you "
                          "promote the replica yourself.");
        return;
    }
    auto grace = read_int(answer, "/spec/params/autoFailoverGraceSeconds");
    const std::string grace_text =
        grace && *grace >= 0 ? std::to_string(*grace) + " s" : "the provider's default";
    say(ctx.json, "✓ " + name + ": the platform promotes the replica after " + grace_text +
                      " of an unreachable primary.");
    say(ctx.json,
        "  It promotes only when the replica also reports its link down; the unreplicated tail "
        "is discarded.");
}

}  // namespace

Result<Unit> list_databases(const AppTarget& target, const RunCtx& ctx) {
    auto instances = api_get(target.session, service_instances_path(target.project));
    if (!instances) return Err{std::move(instances).error()};
    auto endpoints = api_get(target.session, service_endpoints_path(target.project));
    if (!endpoints) return Err{std::move(endpoints).error()};
    // Lines that --json would not print are not built either.
    if (!ctx.json) print_database_lines(*instances, *endpoints, ctx);
    emit_result(ctx, *std::move(instances));
    return ok_unit;
}

// Shows the credential by design: printing the connection URI is the job.
Result<Unit> show_database_uri(const AppTarget& target, const PgUri& command, const RunCtx& ctx) {
    auto uri = database_uri(target.session, target.project, command.name);
    if (!uri) return Err{std::move(uri).error()};
    say(ctx.json, *uri);
    emit_result(ctx, {{"name", command.name}, {"uri", *uri}});
    return ok_unit;
}

// Succeeds only once the credential secret exists, but never shows the URI.
Result<Unit> attach_database(const AppTarget& target, const PgAttach& command, const RunCtx& ctx) {
    auto uri = database_uri(target.session, target.project, command.name);
    if (!uri) return Err{std::move(uri).error()};
    const std::string secret = credential_secret_name(command.name);
    say(ctx.json, "Reference the database from an app via secretKeyRef:");
    say(ctx.json, "  env:  DATABASE_URL  ←  secret '" + secret + "' key 'uri'");
    say(ctx.json, "  app.toml:  [env]");
    say(ctx.json, "  DATABASE_URL = { secret = \"" + secret + "\", key = \"uri\" }");
    emit_result(
        ctx, {{"env", "DATABASE_URL"}, {"key", "uri"}, {"name", command.name}, {"secret", secret}});
    return ok_unit;
}

Result<Unit> set_database_failover(const AppTarget& target, const PgFailover& command,
                                   const RunCtx& ctx) {
    auto on = parse_failover_state(command.state);
    if (!on) return Err{std::move(on).error()};
    if (!*on && command.after) {
        return Err{make_error(ErrorKind::usage, "--after only means something with `on`")};
    }
    auto id = find_instance_id(target, command.name);
    if (!id) return Err{std::move(id).error()};
    auto answer = api_patch(target.session, service_instance_path(target.project, *id),
                            failover_body(*on, command.after));
    if (!answer) return Err{std::move(answer).error()};
    report_failover(command.name, *on, *answer, ctx);
    const json* params = find_member(*answer, "/spec/params");
    emit_result(ctx, {{"autoFailover", *on},
                      {"name", command.name},
                      {"params", params ? *params : json(nullptr)}});
    return ok_unit;
}

// Deleting a database loses its data, so --yes is required in both output
// forms: a script in --json mode must say so as plainly as a person.
Result<Unit> destroy_database(const AppTarget& target, const PgDestroy& command,
                              const RunCtx& ctx) {
    if (!command.yes) {
        return Err{make_error(ErrorKind::usage,
                              "refusing to destroy '" + command.name + "' without --yes")};
    }
    auto id = find_instance_id(target, command.name);
    if (!id) return Err{std::move(id).error()};
    auto deleted = api_delete(target.session, service_instance_path(target.project, *id));
    if (!deleted) return Err{std::move(deleted).error()};
    say(ctx.json, "✓ Destroyed " + command.name + ".");
    emit_result(ctx, {{"destroyed", true}, {"name", command.name}});
    return ok_unit;
}

}  // namespace quarn
