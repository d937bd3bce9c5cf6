// Where the bearer token comes from: a service-account key in QUARN_API_TOKEN,
// else the stored login, refreshed when its expiry is unknown or near.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "api/http_client.hpp"
#include "output/result.hpp"

namespace quarn {

struct Session {
    std::string api_base;  // without trailing "/"
    std::string token;
};

// The stored login; also the in-memory form of a service-account key (empty
// account and refresh token). Member order is the file's member order.
struct Credentials {
    std::string api_base;
    std::string account;
    std::string session_token;
    std::string refresh_token;

    bool is_service_account() const { return refresh_token.empty() && !session_token.empty(); }
};

// Where commands go when neither --api nor QUARN_API names another platform.
inline constexpr std::string_view k_default_api_base = "https://api.quarn.dev";

// The API base of a command that is not bound to a stored login: the --api
// value when given (even empty), else QUARN_API when set and UTF-8 (even
// empty), else the default; every trailing "/" removed.
std::string resolve_api_base(const std::optional<std::string>& api_flag);

// The service-account key's variable. No program quarn starts inherits it.
inline constexpr const char* k_api_token_variable = "QUARN_API_TOKEN";

// QUARN_API_TOKEN trimmed, when it is set, UTF-8 and not blank.
std::optional<std::string> service_account_key();

std::uint64_t now_unix_secs();
Result<std::filesystem::path, std::string> credentials_path();
// None when credentials.json is missing, unreadable, larger than
// k_small_file_limit or not a stored login: each reads as damaged.
std::optional<Credentials> load_credentials();
// Writes through a private temporary file beside credentials.json (mode 0600
// from its creation, a name of this process's own) and one rename, so the
// login is never readable by others nor ever half-written. A record too
// large to read back is refused. Saving, removing and a refresh's write-back
// each hold an exclusive lock on the file's folder around their change, never
// across a request to the platform.
Result<Unit, std::string> save_credentials(const Credentials& credentials);
// Deletes credentials.json; a missing one is no error.
Result<Unit, std::string> remove_credentials();
// The file's exact bytes: one member per line, in record order, no final
// line break.
std::string credentials_text(const Credentials& credentials);
std::optional<Credentials> load_session(const std::optional<std::string>& api_flag);
std::optional<std::int64_t> jwt_exp(std::string_view token);
// Renews the token when its expiry is unknown or near, and writes it back
// unless a logout or another login replaced the stored login meanwhile; the
// fresh token is returned in both cases.
Result<std::string, std::string> fresh_token(Credentials& credentials);
// Sends the login's refresh token as {"refresh_token": …} in a POST to `path`
// under its API base: how a login is both refreshed and revoked.
Result<HttpResponse, HttpFailure> post_refresh_token(const Credentials& credentials,
                                                     std::string_view path);
Result<Session> require_session(const std::optional<std::string>& api_flag);

}  // namespace quarn
