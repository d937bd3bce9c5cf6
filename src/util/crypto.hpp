// SHA-256 and Base64 from OpenSSL's libcrypto, opened on first use (see
// shared_library.hpp): loading libcrypto costs more than a command that makes
// no request spends on everything else. A missing libcrypto makes these fail
// with a message that names it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "output/result.hpp"

namespace quarn {

// The lower-case hex SHA-256 of `bytes`.
Result<std::string, std::string> sha256_hex(std::span<const std::uint8_t> bytes);

// Standard Base64 with padding.
Result<std::string, std::string> base64_encode(std::string_view bytes);

}  // namespace quarn
