// SHA-256 and Base64 from OpenSSL's libcrypto, opened on first use (see
// shared_library.hpp): loading libcrypto costs more than a command that makes
// no request spends on everything else. A missing libcrypto makes these fail
// with a message that names it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "output/result.hpp"

namespace quarn {

// The lower-case hex SHA-256 of `bytes`.
Result<std::string, std::string> sha256_hex(std::span<const std::uint8_t> bytes);

// SHA-256 of bytes that arrive piece by piece (a layer hashed as it is
// written, never whole in memory).
class Sha256 {
public:
    static Result<Sha256, std::string> start();
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;

    Result<Unit, std::string> update(std::span<const std::uint8_t> bytes);
    // The lower-case hex digest of everything given; the hash is spent after.
    Result<std::string, std::string> finish_hex();

private:
    struct Impl;
    explicit Sha256(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> m_impl;
};

// Standard Base64 with padding.
Result<std::string, std::string> base64_encode(std::string_view bytes);

}  // namespace quarn
