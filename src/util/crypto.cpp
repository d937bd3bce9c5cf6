#include "util/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <array>
#include <limits>

#include "util/shared_library.hpp"

namespace quarn {

namespace {

static_assert(OPENSSL_VERSION_MAJOR == 3, "the soname below is that of OpenSSL 3");
constexpr const char* k_crypto_soname = "libcrypto.so.3";
constexpr std::string_view k_hex_digits = "0123456789abcdef";

struct CryptoApi {
    decltype(&EVP_Digest) digest = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_EncodeBlock) encode_block = nullptr;
};

Result<CryptoApi, std::string> load_crypto_api() {
    auto library = SharedLibrary::open(k_crypto_soname);
    if (!library)
        return Err{"the crypto library libcrypto is not available (" + library.error() +
                   ") — install OpenSSL 3's libcrypto"};
    CryptoApi api;
    SymbolBinder bind(*library);
    bind(api.digest, "EVP_Digest");
    bind(api.sha256, "EVP_sha256");
    bind(api.encode_block, "EVP_EncodeBlock");
    if (auto bound = bind.status(); !bound)
        return Err{"the crypto library libcrypto is damaged (" + bound.error() + ")"};
    return api;
}

}  // namespace

Result<std::string, std::string> sha256_hex(std::span<const std::uint8_t> bytes) {
    auto crypto = load_crypto_api();
    if (!crypto) return Err{std::move(crypto.error())};
    std::array<unsigned char, EVP_MAX_MD_SIZE> hash{};
    unsigned int length = 0;
    if (crypto->digest(bytes.data(), bytes.size(), hash.data(), &length, crypto->sha256(),
                       nullptr) != 1)
        return Err{std::string("SHA-256 failed in libcrypto")};
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(k_hex_digits[hash[i] >> 4]);
        hex.push_back(k_hex_digits[hash[i] & 0xF]);
    }
    return hex;
}

Result<std::string, std::string> base64_encode(std::string_view bytes) {
    // The library counts in int.
    if (bytes.size() > std::numeric_limits<int>::max() / 4 * 3)
        return Err{std::string("too many bytes to encode as Base64 at once")};
    auto crypto = load_crypto_api();
    if (!crypto) return Err{std::move(crypto.error())};
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = crypto->encode_block(reinterpret_cast<unsigned char*>(out.data()),
                                             reinterpret_cast<const unsigned char*>(bytes.data()),
                                             static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace quarn
