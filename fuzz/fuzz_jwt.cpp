// The expiry claim of a stored session token. The payload segment is read as
// strict Base64url: whenever an expiry is accepted, the segment must be the
// one canonical encoding of its bytes (no padding, no standard-alphabet
// characters, no stray bits), and the claim an integer member "exp" of a
// JSON object.
#include <string>

#include "api/json_read.hpp"
#include "api/session.hpp"
#include "support/fuzz_support.hpp"
#include "util/crypto.hpp"

namespace {

using quarn::fuzz::check;

constexpr std::string_view k_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// A lenient reading: any character of the URL alphabet, bits at the end
// dropped. Strictness is what the check compares against.
std::string lenient_decode(std::string_view text) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const auto value = k_alphabet.find(c);
        if (value == std::string_view::npos) continue;
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

std::string canonical_base64url(std::string_view bytes) {
    auto standard = quarn::base64_encode(bytes);
    if (!standard) quarn::fuzz::fail("libcrypto cannot be loaded", standard.error());
    std::string text = std::move(standard).value();
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view token(reinterpret_cast<const char*>(data), size);
    const auto exp = quarn::jwt_exp(token);
    if (!exp) return 0;
    const auto first_dot = token.find('.');
    check(first_dot != std::string_view::npos, "an expiry from a token without a payload");
    std::string_view segment = token.substr(first_dot + 1);
    segment = segment.substr(0, segment.find('.'));
    const std::string bytes = lenient_decode(segment);
    check(canonical_base64url(bytes) == segment, "an accepted segment is not canonical Base64url",
          segment);
    const auto claims = quarn::json::parse(bytes, nullptr, false);
    check(claims.is_object() && claims.contains("exp") && claims["exp"].is_number_integer() &&
              quarn::int64_member(claims, "exp") == exp,
          "an expiry that is not the integer claim \"exp\"", bytes);
    return 0;
}
