#include "logs/chars.hpp"

#include <cstdint>

namespace quarn {

namespace {

std::uint32_t decode(std::string_view s, std::size_t pos, std::size_t& len) {
    const auto b = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(s[pos + i]));
    };
    const std::uint32_t lead = b(0);
    len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (pos + len > s.size()) {
        len = 1;
        return lead;
    }
    if (len == 1) return lead;
    if (len == 2) return ((lead & 0x1F) << 6) | (b(1) & 0x3F);
    if (len == 3) return ((lead & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return ((lead & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

void encode(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Blocks where each lower-case letter sits at a fixed distance from its
// upper-case partner.
struct OffsetRange {
    std::uint32_t first, last;
    std::int32_t delta;
};
constexpr OffsetRange k_offset_ranges[] = {
    {0x0061, 0x007A, -32},  // a-z
    {0x00E0, 0x00F6, -32},  // à-ö
    {0x00F8, 0x00FE, -32},  // ø-þ
    {0x03B1, 0x03C1, -32},  // α-ρ
    {0x03C3, 0x03CB, -32},  // σ-ϋ
    {0x0430, 0x044F, -32},  // а-я
    {0x0450, 0x045F, -80},  // ѐ-џ
};

// Blocks of alternating upper/lower pairs: the odd member is lower case.
struct PairRange {
    std::uint32_t first, last;
};
constexpr PairRange k_pair_ranges[] = {
    {0x0100, 0x012F}, {0x0132, 0x0137}, {0x014A, 0x0177}, {0x0460, 0x0481},
    {0x048A, 0x04BF}, {0x04D0, 0x052F}, {0x1E00, 0x1E95}, {0x1EA0, 0x1EFF},
};
// Pairs where the upper member is odd and the lower even.
constexpr PairRange k_shifted_pair_ranges[] = {
    {0x0139, 0x0148},
    {0x0179, 0x017E},
    {0x04C1, 0x04CE},
};

struct Single {
    std::uint32_t lower;
    const char* upper;  // UTF-8, possibly several characters
};
constexpr Single k_singles[] = {
    {0x00B5, "\u039C"},
    {0x00DF, "SS"},
    {0x00FF, "\u0178"},
    {0x0131, "I"},
    {0x017F, "S"},
    {0x03C2, "\u03A3"},
    {0x03AC, "\u0386"},
    {0x03AD, "\u0388"},
    {0x03AE, "\u0389"},
    {0x03AF, "\u038A"},
    {0x03CC, "\u038C"},
    {0x03CD, "\u038E"},
    {0x03CE, "\u038F"},
    {0x0149, "\u02BCN"},
    {0x01F0, "J\u030C"},
    {0xFB00, "FF"},
    {0xFB01, "FI"},
    {0xFB02, "FL"},
    {0xFB03, "FFI"},
    {0xFB04, "FFL"},
    {0xFB05, "ST"},
    {0xFB06, "ST"},
    {0x0390, "\u0399\u0308\u0301"},
    {0x03B0, "\u03A5\u0308\u0301"},
};

void append_upper(std::string& out, std::uint32_t c) {
    for (const auto& single : k_singles) {
        if (single.lower == c) {
            out += single.upper;
            return;
        }
    }
    for (const auto& range : k_offset_ranges) {
        if (c >= range.first && c <= range.last) {
            encode(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(c) + range.delta));
            return;
        }
    }
    for (const auto& range : k_pair_ranges) {
        if (c >= range.first && c <= range.last && c % 2 == 1) {
            encode(out, c - 1);
            return;
        }
    }
    for (const auto& range : k_shifted_pair_ranges) {
        if (c >= range.first && c <= range.last && c % 2 == 0) {
            encode(out, c - 1);
            return;
        }
    }
    encode(out, c);
}

}  // namespace

std::string upper_full(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t len = 1;
        const std::uint32_t c = decode(text, pos, len);
        append_upper(out, c);
        pos += len;
    }
    return out;
}

}  // namespace quarn
