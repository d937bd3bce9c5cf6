/*
 * Decodes UTF-8 one code point at a time with decode_at, and builds all three public checks on
 * that one decoder: validity, lossy repair and blankness. Each loop advances by the length the
 * decoder reports. An invalid sequence is therefore skipped as one unit, its maximal invalid
 * prefix, rather than one byte at a time.
 */
#include "config/utf8.hpp"

#include <cstdint>
#include <optional>

namespace quarn {

namespace {

// U+FFFD encoded as UTF-8, appended once for each maximal invalid sequence.
constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

struct Decoded {
    std::optional<char32_t> code_point;  // none: an invalid sequence
    std::size_t length = 1;              // bytes consumed (the maximal invalid part)
};

// One code point at `at`, following the table of well-formed sequences, so
// overlong forms, surrogates and values past U+10FFFF are all invalid.
Decoded decode_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // ASCII is its own code point, so returning here leaves the range checks below to multi-byte
    // leads only.
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    // low and high bound only the second byte; later continuation bytes always take 0x80..0xBF.
    // Narrowing the second byte rejects overlong forms (E0 needs A0 or more, F0 needs 90 or more),
    // surrogates (ED stops at 9F) and values past U+10FFFF (F4 stops at 8F).
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // C0, C1, F5..FF and stray continuation bytes cannot start a sequence, so one byte is
        // consumed as invalid.
        return {std::nullopt, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        // A sequence cut off by the end consumes only the i bytes present: E2 82 at the end gives
        // an invalid part of length 2.
        if (at + i >= text.size()) return {std::nullopt, i};
        const unsigned char next = byte(at + i);
        const unsigned char min = i == 1 ? low : 0x80;
        const unsigned char max = i == 1 ? high : 0xBF;
        // The bad byte is not consumed, so the caller decodes it again as a possible lead: E2 41
        // gives an invalid part of length 1 and then 'A'.
        if (next < min || next > max) return {std::nullopt, i};
        // Six payload bits per continuation byte: C3 A9 starts with 0x03, then (0x03 << 6) | 0x29
        // = 0xE9.
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = decode_at(text, at);
        if (!decoded.code_point) return false;
        at += decoded.length;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const Decoded decoded = decode_at(bytes, at);
        if (decoded.code_point) {
            out.append(bytes.substr(at, decoded.length));
        } else {
            out.append(k_replacement);
        }
        at += decoded.length;
    }
    return out;
}

// Requires every code point to be white space instead of trimming, which gives the same answer as
// trimming both ends. Empty text is blank, and any invalid sequence makes the text not blank.
bool is_blank(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = decode_at(text, at);
        if (!decoded.code_point || !is_white_space(*decoded.code_point)) return false;
        at += decoded.length;
    }
    return true;
}

}  // namespace quarn
