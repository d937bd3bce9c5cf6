#include "util/text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace quarn {

namespace {

// The code points with the Unicode White_Space property.
constexpr std::array<char32_t, 25> k_white_space = {
    0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool is_white_space(char32_t c) {
    return std::find(k_white_space.begin(), k_white_space.end(), c) != k_white_space.end();
}

// Decodes the UTF-8 sequence starting at `text[i]`; returns its length, or 0
// when the bytes there are not valid UTF-8.
std::size_t decode_at(std::string_view text, std::size_t i, char32_t& out) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    std::uint8_t lead = byte(i);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || i + length > text.size()) return 0;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    constexpr std::array<char32_t, 5> k_min = {0, 0, 0x80, 0x800, 0x10000};
    if (c < k_min[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    out = c;
    return length;
}

// Start of the UTF-8 sequence that ends just before `end`.
std::size_t previous_start(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return start;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
    std::size_t begin = 0;
    char32_t c = 0;
    while (begin < text.size()) {
        std::size_t length = decode_at(text, begin, c);
        if (length == 0 || !is_white_space(c)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = previous_start(text, end);
        if (decode_at(text, start, c) != end - start || !is_white_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_whitespace(text).empty(); }

bool is_valid_utf8(std::string_view text) {
    char32_t c = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = decode_at(text, i, c);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace quarn
