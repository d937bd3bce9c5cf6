// The encodings the fakes and the tests both speak: URL-safe Base64 of JWTs,
// Base64 of Basic credentials, percent-encoded query values.
#pragma once

#include <string>
#include <string_view>

namespace quarn::test {

// URL-safe Base64 without padding.
std::string base64url(std::string_view bytes);
// Standard Base64 with padding; empty when the text is not Base64.
std::string base64_decode(std::string_view text);
// A query value: "%XX" decoded, "+" as a space; a "%" without two hex
// digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace quarn::test
