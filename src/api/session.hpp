// Where the bearer token comes from: a service-account key in QUARN_API_TOKEN,
// else the stored login, refreshed when its expiry is unknown or near.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

std::uint64_t now_unix_secs();
Result<std::filesystem::path, std::string> credentials_path();
std::optional<Credentials> load_credentials();
Status<std::string> save_credentials(const Credentials& credentials);
std::optional<Credentials> load_session(const std::optional<std::string>& api_flag);
std::optional<std::int64_t> jwt_exp(std::string_view token);
Result<std::string, std::string> fresh_token(Credentials& credentials);
Result<Session> require_session(const std::optional<std::string>& api_flag);

}  // namespace quarn
