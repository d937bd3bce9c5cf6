/*
 * Runs the `domains` subcommands against one app's `/domains` path. run_domains resolves the app
 * and its session once, then DomainArms dispatches on the chosen subcommand variant. Remove and
 * check both read the whole list and pick the entry by hostname with find_domain; remove then
 * deletes by that entry's id. Each arm prints for people and emits its own result.
 */
#include "commands/domains.hpp"

#include <variant>

#include "api/json_read.hpp"
#include "api/request.hpp"
#include "commands/app_prologue.hpp"
#include "commands/listing.hpp"
#include "config/api_paths.hpp"

namespace quarn {

namespace {

CliError domain_not_found(std::string_view host) {
    return make_error(ErrorKind::not_found, "domain '" + std::string(host) + "' not found");
}

std::string dns_state(const json& domain) { return read_text_or(domain, "/dnsState", "?"); }

// Reports only whether a certificate text is present; "requested" says nothing about whether it
// was issued.
std::string cert_state(const json& domain) {
    return read_text(domain, "/certificate") ? "requested" : "none";
}

std::string domain_line(const json& domain) {
    const json* is_default = find_member(domain, "/isDefault");
    // Only a real JSON true marks the default; a text "true" or a missing member leaves the line
    // unmarked.
    const bool marked = is_default && is_default->is_boolean() && is_default->get<bool>();
    return read_text_or(domain, "/hostname", "") + (marked ? " (default)" : "") +
           "  dns=" + dns_state(domain) + " cert=" + cert_state(domain);
}

// Each subcommand gets the app's domains path and the session from the one
// common start, and prints and emits its own result.
struct DomainArms {
    const Session& session;
    const std::string& path;
    const RunCtx& ctx;

    Result<Unit> operator()(const DomainsList&) const {
        return print_listing(session, path, ctx, domain_line);
    }

    Result<Unit> operator()(const DomainsAdd& add) const {
        // The new domain is sent as `{"spec":{"hostname":host}}`; the platform's answer is emitted
        // unchanged as the result.
        const json body = {{"spec", {{"hostname", add.host}}}};
        auto answer = api_post(session, path, body);
        if (!answer) return Err{std::move(answer).error()};
        say(ctx.json, "✓ Added " + add.host + ".");
        say(ctx.json, "  Point an A record for " + add.host +
                          " at your project's ingress VIP (the load balancer's front-end), "
                          "then `quarn domains check " +
                          add.host + "`.");
        emit_result(ctx, *std::move(answer));
        return ok_unit;
    }

    // Only the first entry with the host counts: when it has no id, a later
    // namesake is not tried.
    Result<Unit> operator()(const DomainsRemove& remove) const {
        auto answer = api_get(session, path);
        if (!answer) return Err{std::move(answer).error()};
        const json* domain = find_domain(*answer, remove.host);
        // A host that is not listed and a listed entry without a usable id both end in the same
        // not-found error.
        const auto id = domain ? id_string(*domain) : std::nullopt;
        if (!id) return Err{domain_not_found(remove.host)};
        // The id is passed through path_segment before it is joined onto the path.
        if (auto gone = api_delete(session, path + "/" + path_segment(*id)); !gone) {
            return Err{std::move(gone).error()};
        }
        say(ctx.json, "✓ Removed " + remove.host + ".");
        emit_result(ctx, {{"removed", remove.host}});
        return ok_unit;
    }

    Result<Unit> operator()(const DomainsCheck& check) const {
        auto answer = api_get(session, path);
        if (!answer) return Err{std::move(answer).error()};
        const json* domain = find_domain(*answer, check.host);
        if (!domain) return Err{domain_not_found(check.host)};
        say(ctx.json, check.host + ": dns=" + dns_state(*domain) + " cert=" + cert_state(*domain));
        emit_result(ctx, *domain);
        return ok_unit;
    }
};

}  // namespace

// Entries that are not objects are skipped; an entry without a hostname text reads as empty and
// never equals `host`.
const json* find_domain(const json& list, std::string_view host) {
    if (!list.is_array()) return nullptr;
    for (const auto& domain : list) {
        if (domain.is_object() && read_text(domain, "/hostname") == host) return &domain;
    }
    return nullptr;
}

// A non-object gives none rather than a read from a value that has no members.
std::optional<std::string> id_string(const json& domain) {
    if (!domain.is_object()) return std::nullopt;
    return read_id(domain, "/id");
}

Result<Unit> run_domains(const Cli& cli, const Domains& domains, const RunCtx& ctx) {
    const DomainsCommand& command = domains.command;
    auto target = run_app_prologue(cli, k_app_read_steps);
    if (!target) return Err{std::move(target).error()};
    // Every arm works under this one path, built from the app's own path.
    const std::string path = target->path() + "/domains";
    return std::visit(DomainArms{target->session, path, ctx}, command);
}

}  // namespace quarn
