/*
 * Converts between raw bytes and the text encodings the fakes use. base64url builds unpadded
 * URL-safe output from OpenSSL's standard Base64 encoder, base64_decode trims the decoder's
 * padding bytes, and percent_decode uses hex_value to read "%XX" escapes. The OpenSSL calls write
 * into buffers sized from the input length, which are then cut to the count they return.
 */
#include "fake_platform/encoding.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace quarn::test {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string base64url(std::string_view bytes) {
    // Four output characters for each started group of three bytes; e.g. 5 bytes give 4 * (7 / 3)
    // = 8 characters.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    while (!out.empty() && out.back() == '=') out.pop_back();
    std::replace(out.begin(), out.end(), '+', '-');
    std::replace(out.begin(), out.end(), '/', '_');
    return out;
}

std::string base64_decode(std::string_view text) {
    // Three bytes for each started group of four characters, enough for any padded input.
    std::string out(3 * ((text.size() + 3) / 4), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    // EVP_DecodeBlock returns -1 on a character outside the alphabet, so the result is empty.
    if (n < 0) return {};
    std::size_t length = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts padding as zero bytes.
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) --length;
    // E.g. "YQ==" gives n = 3; the two '=' cut it to 1 byte.
    out.resize(length);
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after '%'; e.g. "a%2Fb" gives "a/b", while a trailing
        // "%4" is copied unchanged.
        const bool escaped = text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                             hex_value(text[i + 2]) >= 0;
        if (escaped) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            // Skips the two hex digits; the loop's ++i then steps past the escape.
            i += 2;
        } else {
            // '+' means a space in a query value.
            out.push_back(text[i] == '+' ? ' ' : text[i]);
        }
    }
    return out;
}

}  // namespace quarn::test
