// The login command: a service-account key needs nothing stored; otherwise
// the user signs in through the browser (a one-shot callback listener on the
// loopback interface) or, where no local browser can reach that listener, by
// device pairing. Both interactive roads end in finish_login.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "api/http_client.hpp"
#include "cli/records.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

Result<Unit> run_login(const std::optional<std::string>& api, const Login& options,
                       const RunCtx& ctx);

// The browser road: listener, sign-in URL, one callback, judgement.
Result<Unit> browser_login(const std::string& api_base, const std::optional<std::string>& email,
                           const RunCtx& ctx);

// The device-pairing road, on the login's own client.
Result<Unit> pairing_login(const std::string& api_base, const std::optional<std::string>& email,
                           HttpClient& client, const RunCtx& ctx);

// Looks the account's label up, stores the login and reports it.
Result<Unit> finish_login(const std::string& api_base, const std::string& token,
                          const std::string& refresh, const std::string& account,
                          const RunCtx& ctx);

// The display label of a GET /v1/me answer: displayName, display_name,
// username, email, the first non-blank text trimmed; else `fallback`.
std::string account_label(const json& me, const std::string& fallback);

// What the browser's request to the callback listener carries.
struct CallbackQuery {
    std::optional<std::string> token;
    std::optional<std::string> error;
    std::optional<std::string> refresh;
    std::optional<std::string> account;
};

// The most the listener reads of one connection's request head.
inline constexpr std::size_t k_callback_request_limit = 8192;

// Reads the query of the request line of whatever the listener received. A
// request line the limit cut off (no line feed within it) carries nothing:
// the cut may have fallen inside a token.
CallbackQuery parse_callback_request(std::string_view received);

// Whether the request line asks for exactly `callback_path` (the query aside).
bool is_callback_request(std::string_view received, std::string_view callback_path);

// "+" as space, %XX as its byte, invalid UTF-8 replaced.
std::string form_decode(std::string_view text);

// The complete HTTP reply (status line, headers, page) for a callback.
std::string callback_reply(const CallbackQuery& query);

}  // namespace quarn
