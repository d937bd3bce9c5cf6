// The session is re-derived on every call: the environment and the stored
// login are read afresh, and a token close to expiry is renewed and written
// back before it is handed out, so a command never starts with a token that
// dies mid-way.
#include "api/session.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "api/http_client.hpp"
#include "api/json_read.hpp"
#include "api/request.hpp"
#include "output/output.hpp"
#include "util/atomic_file.hpp"
#include "util/file_descriptor.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t k_refresh_margin_secs = 120;
constexpr const char* k_not_logged_in = "not logged in — run `quarn login` or set QUARN_API_TOKEN";

std::optional<Credentials> credentials_from(const json& value) {
    const char* const names[] = {"api_base", "account", "session_token", "refresh_token"};
    std::string fields[4];
    if (value.is_object()) {
        for (int i = 0; i < 4; ++i) {
            auto member = string_member(value, names[i]);
            if (!member) return std::nullopt;
            fields[i] = std::move(*member);
        }
    } else if (value.is_array() && value.size() == 4) {
        for (int i = 0; i < 4; ++i) {
            if (!value[i].is_string()) return std::nullopt;
            fields[i] = value[i].get<std::string>();
        }
    } else {
        return std::nullopt;
    }
    return Credentials{fields[0], fields[1], fields[2], fields[3]};
}

int base64url_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

// URL-safe Base64 without padding, refusing everything a lenient decoder
// would let through: "=", the standard alphabet's "+" and "/", a dangling
// single character, and stray bits in the last character.
std::optional<std::string> decode_base64url_strict(std::string_view text) {
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int value = base64url_value(c);
        if (value < 0) return std::nullopt;
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

Result<std::string, std::string> refresh_session_token(const Credentials& credentials) {
    const auto rejected = [](long status) {
        return "refresh rejected (" + status_display(status) + ") — run `quarn login`";
    };
    auto answer = post_refresh_token(credentials, "/v1/auth/cli/refresh");
    if (!answer) {
        // A refusal is known by its status; its body, however large, is not read.
        const HttpFailure& failure = answer.error();
        if (failure.kind == HttpFailureKind::body_too_large && !is_success_status(failure.status))
            return Err{rejected(failure.status)};
        return Err{"refresh request failed: " + failure.message};
    }
    const HttpResponse& response = answer.value();
    if (!is_success_status(response.status)) return Err{rejected(response.status)};
    auto parsed = parse_json_strict(response.body);
    if (!parsed) return Err{"bad refresh response: " + parsed.error()};
    auto token = string_member(parsed.value(), "token");
    if (!token) return Err{std::string("bad refresh response: missing string field `token`")};
    return std::move(*token);
}

std::optional<Credentials> read_credentials(const fs::path& path) {
    const auto text = read_whole_file(path);
    if (!text) return std::nullopt;
    auto parsed = parse_json_strict(*text);
    if (!parsed) return std::nullopt;
    return credentials_from(parsed.value());
}

// Every reader stops at k_small_file_limit, so a larger file would read as no
// login at all: such a record is refused and the file keeps what it holds.
// The caller has tried the lock on the file's folder.
Result<Unit, std::string> write_credentials(const fs::path& path, const Credentials& credentials) {
    const std::string text = credentials_text(credentials);
    static_assert(k_small_file_limit == std::size_t{1} << 20, "the refusal names the limit");
    if (text.size() > k_small_file_limit)
        return Err{"the login is " + std::to_string(text.size()) +
                   " bytes, more than the 1 MiB that credentials.json may hold"};
    ReplaceOptions options;
    options.mode = 0600;
    options.exact_mode = true;
    options.temp_name = "credentials.tmp." + std::to_string(::getpid());
    auto replaced = replace_file(path, text, options);
    if (!replaced) return Err{os_error_description(replaced.error().error_number)};
    return ok_unit;
}

// What a change of the stored login does when its folder does not exist.
enum class MissingFolder { nothing_to_change, create };

// Runs `change` on the path of credentials.json while this process holds the
// lock on its folder, or without it when the lock cannot be had: a lock that
// fails must not stop a login, a refresh or a logout.
template <class Change>
Result<Unit, std::string> change_stored_login(MissingFolder missing, const Change& change) {
    auto path = credentials_path();
    if (!path) return Err{std::move(path).error()};
    const fs::path folder = path->parent_path();
    if (missing == MissingFolder::create) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return Err{ec.message()};
    }
    const FolderLock lock = lock_folder(folder);
    if (lock.outcome() == FolderLock::Outcome::folder_missing &&
        missing == MissingFolder::nothing_to_change)
        return ok_unit;
    return change(path.value());
}

// A logout or a login may have run while the platform answered the refresh:
// the token is written back only while the file still holds the login it
// renews (same account and refresh token), judged and written under the lock
// that logins and logouts take too (when it can be had). Otherwise the file
// is left alone.
Result<Unit, std::string> save_refreshed_credentials(const Credentials& refreshed) {
    const auto write_back = [&](const fs::path& path) -> Result<Unit, std::string> {
        const auto stored = read_credentials(path);
        if (!stored || stored->account != refreshed.account ||
            stored->refresh_token != refreshed.refresh_token)
            return ok_unit;
        return write_credentials(path, refreshed);
    };
    return change_stored_login(MissingFolder::nothing_to_change, write_back);
}

}  // namespace

Result<HttpResponse, HttpFailure> post_refresh_token(const Credentials& credentials,
                                                     std::string_view path) {
    HttpClient client(standard_client_options());
    HttpRequest request;
    request.method = "POST";
    request.url = api_url(credentials.api_base, path);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = compact_json(json{{"refresh_token", credentials.refresh_token}});
    return client.send(request);
}

std::string resolve_api_base(const std::optional<std::string>& api_flag) {
    if (api_flag) return trim_trailing_slashes(*api_flag);
    if (auto from_env = utf8_env("QUARN_API")) return trim_trailing_slashes(*from_env);
    return trim_trailing_slashes(k_default_api_base);
}

std::optional<std::string> service_account_key() {
    auto value = utf8_env(k_api_token_variable);
    if (!value || is_blank(*value)) return std::nullopt;
    return std::string(trim_unicode(*value));
}

std::uint64_t now_unix_secs() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

Result<fs::path, std::string> credentials_path() {
    auto home = utf8_env("HOME");
    if (!home) return Err{std::string("HOME not set")};
    return fs::path(*home) / ".config" / "quarn" / "credentials.json";
}

std::optional<Credentials> load_credentials() {
    auto path = credentials_path();
    if (!path) return std::nullopt;
    return read_credentials(path.value());
}

std::string credentials_text(const Credentials& c) {
    return "{\n  \"api_base\": " + compact_json(c.api_base) +
           ",\n  \"account\": " + compact_json(c.account) +
           ",\n  \"session_token\": " + compact_json(c.session_token) +
           ",\n  \"refresh_token\": " + compact_json(c.refresh_token) + "\n}";
}

Result<Unit, std::string> save_credentials(const Credentials& credentials) {
    return change_stored_login(MissingFolder::create, [&](const fs::path& file) {
        return write_credentials(file, credentials);
    });
}

Result<Unit, std::string> remove_credentials() {
    const auto remove = [](const fs::path& file) -> Result<Unit, std::string> {
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) return Err{os_error_description(errno)};
        return ok_unit;
    };
    return change_stored_login(MissingFolder::nothing_to_change, remove);
}

std::optional<Credentials> load_session(const std::optional<std::string>& api_flag) {
    if (auto key = service_account_key())
        return Credentials{resolve_api_base(api_flag), "", std::move(*key), ""};
    return load_credentials();
}

std::optional<std::int64_t> jwt_exp(std::string_view token) {
    const size_t first_dot = token.find('.');
    if (first_dot == std::string_view::npos) return std::nullopt;
    std::string_view payload = token.substr(first_dot + 1);
    payload = payload.substr(0, payload.find('.'));
    auto decoded = decode_base64url_strict(payload);
    if (!decoded) return std::nullopt;
    const auto claims = parse_json(*decoded);
    if (!claims || !claims->is_object()) return std::nullopt;
    return int64_member(claims.value(), "exp");
}

Result<std::string, std::string> fresh_token(Credentials& credentials) {
    if (credentials.is_service_account()) return credentials.session_token;
    if (auto exp = jwt_exp(credentials.session_token)) {
        const auto now = static_cast<std::int64_t>(now_unix_secs());
        if (*exp > now && *exp - now > k_refresh_margin_secs) return credentials.session_token;
    }
    auto token = refresh_session_token(credentials);
    if (!token) return Err{std::move(token).error()};
    credentials.session_token = std::move(token).value();
    auto saved = save_refreshed_credentials(credentials);
    if (!saved) return Err{"could not persist refreshed token: " + saved.error()};
    return credentials.session_token;
}

Result<Session> require_session(const std::optional<std::string>& api_flag) {
    auto credentials = load_session(api_flag);
    if (!credentials) return Err{make_error(ErrorKind::auth, k_not_logged_in)};
    auto token = fresh_token(*credentials);
    if (!token) return Err{make_error(ErrorKind::auth, std::move(token).error())};
    return Session{credentials->api_base, std::move(token).value()};
}

}  // namespace quarn
