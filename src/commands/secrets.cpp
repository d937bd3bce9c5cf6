// The secrets flow: common start (optional app.toml, project, app, session),
// then one of list / set / unset / import. A change is written whole with
// put_secret and finished by finish_change, which stages it or rolls it out.
#include "commands/secrets.hpp"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <variant>

#include "api/json_read.hpp"
#include "api/request.hpp"
#include "commands/app_prologue.hpp"
#include "commands/app_spec.hpp"
#include "commands/deploy.hpp"
#include "commands/spec_name.hpp"
#include "config/api_paths.hpp"
#include "util/file_descriptor.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

std::string secret_path(const std::string& project, const std::string& id) {
    return secrets_path(project) + "/" + path_segment(id);
}

json key_map_json(const KeyMap& keys) {
    json data = json::object();
    for (const auto& [key, value] : keys) data[key] = value;
    return data;
}

// Every change writes the whole map back, so a map read wrongly as empty would
// delete every key it did not show. A read that cannot be trusted (no answer,
// a body that is not JSON, a listing that is not a list, a reveal without an
// object `data`) ends the change before anything is written.
CliError unreadable(const std::string& name, const std::string& cause,
                    ErrorKind kind = ErrorKind::failure) {
    return make_error(kind, "the stored secrets (" + name + ") could not be read: " + cause +
                                " — nothing was changed");
}

// Refusals (login, permissions, a missing project) keep their own messages;
// an answer that never arrived whole or was not JSON says that nothing was
// written. Every read keeps its kind: a script retries a `network` failure.
CliError read_failure(const std::string& name, CliError error) {
    if (error.kind != ErrorKind::network && error.kind != ErrorKind::failure) return error;
    return unreadable(name, error.message, error.kind);
}

// The `/metadata/id` of the first secret named `name` in the project's
// listing; none when no secret has that name.
Result<std::optional<std::string>> stored_secret_id(const Session& session,
                                                    const std::string& project,
                                                    const std::string& name) {
    auto listing = api_get(session, secrets_path(project));
    if (!listing) return Err{read_failure(name, std::move(listing).error())};
    if (!listing->is_array()) return Err{unreadable(name, "the secret listing is not a list")};
    const json* secret = find_by_spec_name(*listing, name);
    if (!secret) return std::optional<std::string>();
    auto id = read_id(*secret, "/metadata/id");
    if (!id) return Err{unreadable(name, "the secret has no id")};
    return id;
}

std::optional<KeyMap> key_map_from(const json& reveal_answer) {
    const json* data = find_member(reveal_answer, "/data");
    if (!data || !data->is_object()) return std::nullopt;
    KeyMap keys;
    for (const auto& [key, value] : data->items()) keys[key] = value;
    return keys;
}

// What a change needs to be reported and rolled out.
struct ChangeTarget {
    const AppTarget& target;
    bool stage = false;
};

// A change is live on the platform only after the app is redeployed. The
// redeploy posts the app that app.toml describes, so it runs only when that
// is the app whose secret changed; for another app it would roll out the
// wrong one.
Result<Unit> finish_change(const ChangeTarget& change, const std::string& summary,
                           const RunCtx& ctx) {
    const AppTarget& target = change.target;
    if (change.stage) {
        say(ctx.json, "✓ Secrets " + summary + " (staged — deploy to apply).");
        emit_result(ctx, {{"app", target.app}, {"staged", true}});
        return ok_unit;
    }
    auto app_toml = load_app_toml();
    if (app_toml && app_toml->app == target.app) {
        auto body = build_app_spec(*app_toml, std::nullopt);
        if (!body) return Err{std::move(body).error()};
        auto posted = post_app_spec(target.session, target.project, *body);
        if (!posted) return Err{std::move(posted).error()};
        say(ctx.json, "✓ Secrets " + summary + "; redeploying.");
    } else {
        say(ctx.json, "✓ Secrets " + summary + ". Run `quarn deploy` to roll the change out.");
    }
    emit_result(ctx, {{"app", target.app}, {"applied", true}});
    return ok_unit;
}

std::string app_secret_name(const std::string& app) { return "app-" + app; }

Result<Unit> list_keys(const AppTarget& target, const RunCtx& ctx) {
    auto listing = api_get(target.session, secrets_path(target.project));
    if (!listing) return Err{std::move(listing).error()};
    json keys = json::array();
    if (const json* secret = find_by_spec_name(*listing, app_secret_name(target.app))) {
        if (const json* stored = find_member(*secret, "/spec/keys")) keys = *stored;
    }
    if (keys.is_array()) {
        for (const json& key : keys) say(ctx.json, key.is_string() ? key.get<std::string>() : "");
    }
    emit_result(ctx, {{"app", target.app}, {"keys", keys}});
    return ok_unit;
}

// Splits each pair at its first "="; a later pair wins. The message for a
// pair without "=" names its position, not its text: what was typed there is
// as likely a value as a key.
Result<Unit> apply_pairs(const Texts& pairs, KeyMap& keys) {
    for (std::size_t index = 0; index < pairs.size(); ++index) {
        const std::string& pair = pairs[index];
        const auto equals = pair.find('=');
        if (equals == std::string::npos) {
            return Err{make_error(ErrorKind::usage, "bad KEY=VALUE: pair " +
                                                        std::to_string(index + 1) + " has no '='")};
        }
        keys[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    return ok_unit;
}

Result<Unit> set_keys(const AppTarget& target, const SecretsSet& command, const RunCtx& ctx) {
    const std::string name = app_secret_name(target.app);
    auto keys = reveal_secret(target.session, target.project, name);
    if (!keys) return Err{std::move(keys).error()};
    if (auto applied = apply_pairs(command.pairs, *keys); !applied) return applied;
    if (auto put = put_secret(target.session, target.project, name, *keys); !put) return put;
    return finish_change({target, command.stage},
                         "set " + std::to_string(command.pairs.size()) + " key(s)", ctx);
}

Result<Unit> unset_key(const AppTarget& target, const SecretsUnset& command, const RunCtx& ctx) {
    const std::string name = app_secret_name(target.app);
    auto keys = reveal_secret(target.session, target.project, name);
    if (!keys) return Err{std::move(keys).error()};
    if (keys->erase(command.key) == 0) {
        return Err{make_error(ErrorKind::not_found, "no such secret key '" + command.key + "'")};
    }
    if (auto put = put_secret(target.session, target.project, name, *keys); !put) return put;
    return finish_change({target, command.stage}, "unset '" + command.key + "'", ctx);
}

// A .env holds a few kilobytes; input that goes on past the bound of the
// files read whole is no .env (a device, a runaway pipe), and reading it to
// its end would stop only when memory runs out.
Result<std::string> read_standard_input() {
    static_assert(k_small_file_limit == std::size_t{1} << 20, "the refusal names the limit");
    errno = 0;
    std::optional<std::string> text = read_up_to(STDIN_FILENO, k_small_file_limit);
    if (!text && errno == EFBIG) {
        return Err{make_error(ErrorKind::usage,
                              "standard input holds more than 1 MiB (1048576 bytes), the most "
                              "`secrets import` reads — import the .env in smaller parts")};
    }
    if (!text) return Err{make_error(ErrorKind::failure, os_error_text(errno))};
    if (!is_valid_utf8(*text)) {
        return Err{make_error(ErrorKind::failure, "standard input is not valid UTF-8")};
    }
    return std::move(*text);
}

std::string_view strip_double_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return text;
}

// .env lines: blank lines, "#" comments and lines without "=" are skipped;
// key and value are trimmed and the value loses its surrounding double
// quotes. Returns the number of lines stored.
std::size_t apply_env_text(std::string_view text, KeyMap& keys) {
    // Editors on Windows may open the file with a byte-order mark; kept, it
    // would become part of the first key.
    if (text.starts_with(k_utf8_bom)) text.remove_prefix(k_utf8_bom.size());
    std::size_t stored = 0;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_unicode(line);
        if (line.empty() || line.front() == '#') continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string key(trim_unicode(line.substr(0, equals)));
        keys[key] = std::string(strip_double_quotes(trim_unicode(line.substr(equals + 1))));
        ++stored;
    }
    return stored;
}

Result<Unit> import_keys(const AppTarget& target, const SecretsImport& command, const RunCtx& ctx) {
    auto text = read_standard_input();
    if (!text) return Err{std::move(text).error()};
    const std::string name = app_secret_name(target.app);
    auto keys = reveal_secret(target.session, target.project, name);
    if (!keys) return Err{std::move(keys).error()};
    const std::size_t stored = apply_env_text(*text, *keys);
    if (auto put = put_secret(target.session, target.project, name, *keys); !put) return put;
    return finish_change({target, command.stage}, "imported " + std::to_string(stored) + " key(s)",
                         ctx);
}

struct Subcommands {
    const AppTarget& target;
    const RunCtx& ctx;

    Result<Unit> operator()(const SecretsList&) const { return list_keys(target, ctx); }
    Result<Unit> operator()(const SecretsSet& c) const { return set_keys(target, c, ctx); }
    Result<Unit> operator()(const SecretsUnset& c) const { return unset_key(target, c, ctx); }
    Result<Unit> operator()(const SecretsImport& c) const { return import_keys(target, c, ctx); }
};

}  // namespace

std::string secrets_path(const std::string& project) { return project_path(project) + "/secrets"; }

std::string secret_reveal_path(const std::string& project, const std::string& id) {
    return secret_path(project, id) + "/reveal";
}

Result<KeyMap> reveal_secret(const Session& session, const std::string& project,
                             const std::string& name) {
    auto id = stored_secret_id(session, project, name);
    if (!id) return Err{std::move(id).error()};
    if (!*id) return KeyMap{};
    // The values are written back whole: a repaired one would replace the
    // stored secret with its replacement characters.
    auto answer = api_post(session, secret_reveal_path(project, **id), json::object(),
                           AnswerUse::write_back_data);
    if (!answer) return Err{read_failure(name, std::move(answer).error())};
    auto keys = key_map_from(*answer);
    if (!keys) return Err{unreadable(name, "the answer holds no object `data`")};
    return *std::move(keys);
}

Result<Unit> put_secret(const Session& session, const std::string& project, const std::string& name,
                        const KeyMap& keys) {
    auto found = stored_secret_id(session, project, name);
    if (!found) return Err{std::move(found).error()};
    const std::optional<std::string>& id = *found;
    Result<json> written = json(nullptr);
    if (!keys.empty() && !id) {
        written = api_post(session, secrets_path(project),
                           {{"spec", {{"data", key_map_json(keys)}, {"name", name}}}});
    } else if (!keys.empty()) {
        written = api_patch(session, secret_path(project, *id),
                            {{"spec", {{"data", key_map_json(keys)}}}});
    } else if (id) {
        written = api_delete(session, secret_path(project, *id));
    }
    if (!written) return Err{std::move(written).error()};
    return ok_unit;
}

Result<Unit> run_secrets(const Cli& cli, const Secrets& secrets, const RunCtx& ctx) {
    const SecretsCommand& command = secrets.command;
    auto target = run_app_prologue(cli, k_app_session_steps);
    if (!target) return Err{std::move(target).error()};
    return std::visit(Subcommands{*target, ctx}, command);
}

}  // namespace quarn
