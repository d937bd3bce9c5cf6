/*
 * Computes SHA-256 and Base64 through functions bound from libcrypto at run time. load_crypto_api
 * opens the library by soname and binds seven entry points into a CryptoApi; Sha256::start and
 * base64_encode each call it. A Sha256 keeps its own copy of those pointers and the digest context
 * in Impl. Calls must go start, then any number of update calls, then finish_hex; sha256_hex does
 * all three at once.
 */
#include "util/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <array>
#include <limits>
#include <memory>

#include "util/shared_library.hpp"

namespace quarn {

namespace {

// The headers give the function types and the soname gives the library, so the two must be the
// same major version.
static_assert(OPENSSL_VERSION_MAJOR == 3, "the soname below is that of OpenSSL 3");
constexpr const char* k_crypto_soname = "libcrypto.so.3";
constexpr std::string_view k_hex_digits = "0123456789abcdef";

// Each pointer takes its type from the header's declaration, so a call with the wrong signature
// fails to compile.
struct CryptoApi {
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_EncodeBlock) encode_block = nullptr;
    decltype(&EVP_MD_CTX_new) md_ctx_new = nullptr;
    decltype(&EVP_MD_CTX_free) md_ctx_free = nullptr;
    decltype(&EVP_DigestInit_ex) digest_init = nullptr;
    decltype(&EVP_DigestUpdate) digest_update = nullptr;
    decltype(&EVP_DigestFinal_ex) digest_final = nullptr;
};

// All seven names are bound before status() is checked once, and any failure is reported as a
// damaged library.
Result<CryptoApi, std::string> load_crypto_api() {
    auto library = SharedLibrary::open(k_crypto_soname);
    if (!library)
        return Err{"the crypto library libcrypto is not available (" + library.error() +
                   ") — install OpenSSL 3's libcrypto"};
    CryptoApi api;
    SymbolBinder bind(*library);
    bind(api.sha256, "EVP_sha256");
    bind(api.encode_block, "EVP_EncodeBlock");
    bind(api.md_ctx_new, "EVP_MD_CTX_new");
    bind(api.md_ctx_free, "EVP_MD_CTX_free");
    bind(api.digest_init, "EVP_DigestInit_ex");
    bind(api.digest_update, "EVP_DigestUpdate");
    bind(api.digest_final, "EVP_DigestFinal_ex");
    if (auto bound = bind.status(); !bound)
        return Err{"the crypto library libcrypto is damaged (" + bound.error() + ")"};
    return api;
}

// High nibble first, so the byte 0xA7 gives "a7".
std::string hex_text(std::span<const unsigned char> bytes) {
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const unsigned char byte : bytes) {
        hex.push_back(k_hex_digits[byte >> 4]);
        hex.push_back(k_hex_digits[byte & 0xF]);
    }
    return hex;
}

}  // namespace

// Keeps its own copy of the API so that the destructor can free the context with the library's
// free function.
struct Sha256::Impl {
    CryptoApi api;
    EVP_MD_CTX* context = nullptr;

    ~Impl() {
        if (context != nullptr) api.md_ctx_free(context);
    }
};

// Defined here, where Impl is complete, as std::unique_ptr needs to destroy it.
Sha256::Sha256(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;
Sha256::~Sha256() = default;

// If init fails after the context was created, the Impl's destructor still frees that context.
Result<Sha256, std::string> Sha256::start() {
    auto crypto = load_crypto_api();
    if (!crypto) return Err{std::move(crypto.error())};
    auto impl = std::make_unique<Impl>();
    impl->api = *crypto;
    impl->context = impl->api.md_ctx_new();
    if (impl->context == nullptr ||
        impl->api.digest_init(impl->context, impl->api.sha256(), nullptr) != 1)
        return Err{std::string("SHA-256 failed in libcrypto")};
    return Sha256(std::move(impl));
}

// Needs an object from start() that was not moved from, since a moved-from m_impl is null.
Result<Unit, std::string> Sha256::update(std::span<const std::uint8_t> bytes) {
    if (m_impl->api.digest_update(m_impl->context, bytes.data(), bytes.size()) != 1)
        return Err{std::string("SHA-256 failed in libcrypto")};
    return ok_unit;
}

Result<std::string, std::string> Sha256::finish_hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> hash{};
    unsigned int length = 0;
    if (m_impl->api.digest_final(m_impl->context, hash.data(), &length) != 1)
        return Err{std::string("SHA-256 failed in libcrypto")};
    // For SHA-256, length is 32, which gives 64 hex characters.
    return hex_text({hash.data(), length});
}

Result<std::string, std::string> sha256_hex(std::span<const std::uint8_t> bytes) {
    auto hash = Sha256::start();
    if (!hash) return Err{std::move(hash.error())};
    if (auto s = hash->update(bytes); !s) return Err{std::move(s.error())};
    return hash->finish_hex();
}

Result<std::string, std::string> base64_encode(std::string_view bytes) {
    // The library counts in int.
    if (bytes.size() > std::numeric_limits<int>::max() / 4 * 3)
        return Err{std::string("too many bytes to encode as Base64 at once")};
    auto crypto = load_crypto_api();
    if (!crypto) return Err{std::move(crypto.error())};
    // Four characters per started group of three bytes: 5 bytes give 8 characters, the last one
    // padding.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = crypto->encode_block(reinterpret_cast<unsigned char*>(out.data()),
                                             reinterpret_cast<const unsigned char*>(bytes.data()),
                                             static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace quarn
