// pg create: order the database (or reuse the instance of that name), wire a
// private endpoint into a network (or keep the one it has), then poll until
// it is Ready with an address. Every step is idempotent, so running the
// command again after a time-out or --detach resumes where it stopped.
#include <cstdint>

#include "api/json_read.hpp"
#include "api/request.hpp"
#include "commands/pg_flows.hpp"
#include "commands/spec_name.hpp"

namespace quarn {

namespace {

// The deadline wait_database_ready puts on its own copy of the wait options, counted on the wait's
// clock; it replaces any deadline the caller had set.
constexpr std::int64_t k_wait_secs = 180;

// The text of the usage error create_database returns, before any request, when --topology replica
// is paired with persistence "none".
constexpr const char* k_replica_without_persistence =
    "--topology replica needs a persistence mode: a restarted non-persistent primary comes back "
    "empty and its replica resyncs the void over the last surviving copy. Use --topology single "
    "for a pure cache, or give the pair a persistence mode.";

// Sends only the flags that were given: persistence becomes an object holding mode, fsync or both
// as soon as either is set. For example, topology replica with auto_failover and failover_after 30
// gives topology "replica", autoFailover true and autoFailoverGraceSeconds 30, with no persistence
// key.
json order_params(const PgCreate& command) {
    json params = json::object();
    if (command.topology) params["topology"] = *command.topology;
    if (command.persistence || command.fsync) {
        json persistence = json::object();
        if (command.persistence) persistence["mode"] = *command.persistence;
        if (command.fsync) persistence["fsync"] = *command.fsync;
        params["persistence"] = persistence;
    }
    // Failover settings go out only with topology replica. With no topology or any other one,
    // --auto-failover is dropped without an error, and so is --failover-after, which is also
    // ignored without --auto-failover.
    if (command.auto_failover && command.topology == "replica") {
        params["autoFailover"] = true;
        if (command.failover_after) params["autoFailoverGraceSeconds"] = *command.failover_after;
    }
    return params;
}

// The params key is left out entirely when order_params found nothing to send, so a plain order
// carries only name, offering and plan.
json order_body(const PgCreate& command, const std::string& offering_id) {
    json spec = {{"name", command.name}, {"offering", offering_id}, {"plan", command.plan}};
    json params = order_params(command);
    if (!params.empty()) spec["params"] = params;
    return {{"spec", spec}};
}

// securityGroups is added only when some were given; otherwise the endpoint carries just its
// network id.
json endpoint_body(const PgCreate& command, const std::string& network_id) {
    json spec = {{"network", network_id}};
    if (!command.security_group.empty()) spec["securityGroups"] = command.security_group;
    return {{"spec", spec}};
}

// Takes the first catalog entry whose spec name matches. A catalog answer that is not an array
// counts as empty and gives not_found. A matching entry without /metadata/id yields empty text
// rather than an error.
Result<std::string> find_offering_id(const AppTarget& target, const std::string& offering) {
    auto catalog = api_get(target.session, service_catalog_path(target.project));
    if (!catalog) return Err{std::move(catalog).error()};
    const json* entry = nullptr;
    if (catalog->is_array()) {
        auto it = catalog->cbegin();
        entry = next_with_spec_name(it, catalog->cend(), offering);
    }
    if (!entry) {
        return Err{make_error(ErrorKind::not_found, "no offering '" + offering +
                                                        "' in the catalog — ask an operator to "
                                                        "publish one")};
    }
    return read_text_or(*entry, "/metadata/id", "");
}

// The id of the instance named like the database, ordering it first when the
// project has none yet.
Result<std::string> order_instance(const AppTarget& target, const PgCreate& command,
                                   const std::string& offering_id) {
    // A name match reuses the instance whatever its offering or plan, so a rerun never orders a
    // second copy even with other flags.
    auto instances = api_get(target.session, service_instances_path(target.project));
    if (!instances) return Err{std::move(instances).error()};
    if (const json* existing = find_by_spec_name(*instances, command.name)) {
        return entry_id(*existing, "database", command.name);
    }
    // Reached only when no instance has the name; entry_id then takes the id from the platform's
    // answer to the order.
    auto ordered = api_post(target.session, service_instances_path(target.project),
                            order_body(command, offering_id));
    if (!ordered) return Err{std::move(ordered).error()};
    return entry_id(*ordered, "database", command.name);
}

std::optional<std::string> spec_network(const json& endpoint) {
    return read_text(endpoint, "/spec/network");
}

// Null for both a non-array answer and an empty list, so callers treat each as "no endpoint yet".
const json* first_element(const json& value) {
    return value.is_array() && !value.empty() ? &value.front() : nullptr;
}

// Order of choice: an explicit --network matched by id or spec name, the first in listing order
// winning; then a network flagged default; then one named "paas"; then the only network. For
// example, networks "a" and "paas" with no default flag and no --network resolve to the id of
// "paas".
Result<std::string> resolve_network(const AppTarget& target,
                                    const std::optional<std::string>& wanted) {
    auto networks = api_get(target.session, networks_path(target.project));
    if (!networks) return Err{std::move(networks).error()};
    // A non-array answer is treated as no networks, which ends in the "no network" usage error
    // unless --network was given, which then gives not_found.
    const json rows = networks->is_array() ? *networks : json::array();
    if (wanted) {
        for (const json& row : rows) {
            if (read_text(row, "/metadata/id") == *wanted ||
                read_text(row, "/spec/name") == *wanted) {
                return read_text_or(row, "/metadata/id", "");
            }
        }
        return Err{make_error(ErrorKind::not_found,
                              "network '" + *wanted + "' not found in " + target.project)};
    }
    for (const json& row : rows) {
        // Only a JSON boolean true counts; a default given as text is ignored.
        const json* is_default = find_member(row, "/spec/default");
        if (is_default && is_default->is_boolean() && is_default->get<bool>()) {
            return read_text_or(row, "/metadata/id", "");
        }
    }
    if (const json* paas = find_by_spec_name(rows, "paas")) {
        return read_text_or(*paas, "/metadata/id", "");
    }
    if (rows.size() == 1) return read_text_or(rows.front(), "/metadata/id", "");
    if (rows.empty()) {
        return Err{make_error(ErrorKind::usage,
                              "no network in this project — create one first or pass --network")};
    }
    return Err{make_error(ErrorKind::usage, "multiple networks — pass --network")};
}

// Keeps an endpoint the instance already has, even in another network.
Result<Unit> wire_endpoint(const AppTarget& target, const PgCreate& command,
                           const std::string& instance_id, const RunCtx& ctx) {
    // The network is resolved before the endpoints are read, so a bad --network or an ambiguous
    // project fails even when the instance is already wired.
    auto network_id = resolve_network(target, command.network);
    if (!network_id) return Err{std::move(network_id).error()};
    const std::string path = instance_endpoints_path(target.project, instance_id);
    auto endpoints = api_get(target.session, path);
    if (!endpoints) return Err{std::move(endpoints).error()};
    // Only the first endpoint is checked. If it names a network, nothing is posted and the note
    // appears only when that network differs. If it lacks /spec/network, a new endpoint is posted.
    const json* first = first_element(*endpoints);
    if (auto network = first ? spec_network(*first) : std::nullopt) {
        if (*network != *network_id) {
            say(ctx.json, "• " + command.name + " is already reachable in network " + *network +
                              "; leaving it there.");
        }
        return ok_unit;
    }
    // The answer is not read; the VIP is picked up later by the wait.
    auto created = api_post(target.session, path, endpoint_body(command, *network_id));
    if (!created) return Err{std::move(created).error()};
    say(ctx.json, "✓ Wiring private endpoint into your network…");
    return ok_unit;
}

Result<Unit> report_ready(const Session& session, const std::string& project,
                          const PgCreate& command, const std::string& instance_id,
                          const std::string& vip, const RunCtx& ctx) {
    // The platform writes the credential secret on its own schedule; a
    // database without it yet is still ready, just without a URI to show.
    auto uri = database_uri(session, project, command.name);
    // Any failure of database_uri, not only a missing secret, becomes empty text, so the report
    // never fails on it and omits the URI lines.
    const std::string uri_text = uri ? *uri : std::string();
    say(ctx.json, "✓ " + command.name + " is ready at " + vip + ".");
    if (!uri_text.empty()) {
        say(ctx.json, "  DATABASE_URL = " + uri_text);
        say(ctx.json, "  reference it in an app:  quarn pg attach " + command.name);
    }
    emit_result(ctx, {{"instance", instance_id},
                      {"name", command.name},
                      {"phase", "Ready"},
                      {"secret", credential_secret_name(command.name)},
                      {"uri", uri_text},
                      {"vip", vip}});
    return ok_unit;
}

}  // namespace

// Each round reads the instance, then its endpoints. Phase and VIP are kept outside the round so
// the time-out message can show the last phase seen. A failed read is handed back to run_wait as
// that round's error.
Result<std::string> wait_database_ready(const std::string& project, const std::string& name,
                                        const std::string& instance_id, WaitOptions wait) {
    // `wait` is a by-value copy, so this deadline never reaches the caller's options.
    wait.deadline = deadline_after(wait.time.now(), k_wait_secs);
    std::string phase;
    std::string vip;
    auto waited = run_wait(wait, [&](const Session& session) -> Result<Round> {
        auto instance = api_get(session, service_instance_path(project, instance_id));
        if (!instance) return Err{std::move(instance).error()};
        phase = read_text_or(*instance, "/status/phase", "");
        auto endpoints = api_get(session, instance_endpoints_path(project, instance_id));
        if (!endpoints) return Err{std::move(endpoints).error()};
        const json* first = first_element(*endpoints);
        vip = first ? read_text_or(*first, "/status/vip", "") : std::string();
        // Ready alone is not enough: the first endpoint must also carry a VIP, otherwise polling
        // goes on.
        if (phase == "Ready" && !vip.empty()) return Round::done;
        if (phase == "Failed") {
            return Err{
                make_error(ErrorKind::failure,
                           "provisioning failed: " +
                               read_text_or(*instance, "/status/status_message", "unknown"))};
        }
        return Round::again;
    });
    if (!waited) return Err{std::move(waited).error()};
    // The message shows the last phase read, which is empty if no round got that far.
    if (*waited == WaitEnd::deadline_passed) {
        return Err{make_error(ErrorKind::timeout,
                              "timed out waiting for " + name + " (phase " + phase + ")")};
    }
    return vip;
}

// Order: the local flag check, the offering, the instance, the endpoint, then either detach or the
// wait. Each step before the wait reuses what a previous run left.
Result<Unit> create_database(const AppTarget& target, const PgCreate& command,
                             const WaitOptions& wait, const RunCtx& ctx) {
    // Checked before any request, so a refused combination orders nothing.
    if (command.topology == "replica" && command.persistence == "none") {
        return Err{make_error(ErrorKind::usage, k_replica_without_persistence)};
    }
    auto offering_id = find_offering_id(target, command.offering);
    if (!offering_id) return Err{std::move(offering_id).error()};
    auto instance_id = order_instance(target, command, *offering_id);
    if (!instance_id) return Err{std::move(instance_id).error()};
    // Printed whether the instance was just ordered or found from an earlier run.
    say(ctx.json,
        "✓ Ordered " + command.name + " (" + command.offering + "/" + command.plan + ").");
    if (auto wired = wire_endpoint(target, command, *instance_id, ctx); !wired) return wired;
    // Detaching returns after the endpoint is wired, so a later run without --detach goes straight
    // on to the wait.
    if (command.detach) {
        emit_result(ctx, {{"detached", true}, {"instance", *instance_id}, {"name", command.name}});
        return ok_unit;
    }
    auto ready = wait_database_ready(target.project, command.name, *instance_id, wait);
    if (!ready) return Err{std::move(ready).error()};
    // The wait may have outlived the session the command started with.
    auto session = wait.session ? wait.session() : Result<Session>(target.session);
    const Session& fresh = session ? *session : target.session;
    return report_ready(fresh, target.project, command, *instance_id, *ready, ctx);
}

}  // namespace quarn
