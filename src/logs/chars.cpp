/*
 * Upper-cases UTF-8 text one code point at a time: decode reads a character and its byte length,
 * and append_upper writes its upper case, with upper_full driving the two along the text. A case
 * mapping comes first from the sorted table of special mappings, which may write several
 * characters, then from the sorted runs of characters that share one distance, and otherwise the
 * character is kept.
 */
#include "logs/chars.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

#include "util/text.hpp"

namespace quarn {

namespace {

std::uint32_t decode(std::string_view s, std::size_t pos, std::size_t& len) {
    const auto b = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(s[pos + i]));
    };
    const std::uint32_t lead = b(0);
    // The lead byte alone sets the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
    // otherwise four. For C3 A9 the lead 0xC3 gives two bytes, and (0x03 << 6) | 0x29 = 0xE9.
    len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A sequence cut off by the end of the text yields its lead byte as one character, so the walk
    // still advances.
    if (pos + len > s.size()) {
        len = 1;
        return lead;
    }
    if (len == 1) return lead;
    if (len == 2) return ((lead & 0x1F) << 6) | (b(1) & 0x3F);
    if (len == 3) return ((lead & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return ((lead & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

// A run of characters that share one distance to their upper case: `count`
// characters from `first`, every one (stride 1) or every other one (stride 2).
struct UpperRun {
    std::uint32_t first;
    std::uint32_t count;
    std::uint32_t stride;
    std::int32_t delta;
};
// A character whose upper case is other than one character's distance away
// (ß is SS), in UTF-8.
struct UpperSpecial {
    std::uint32_t code;
    const char* upper;
};

// Built from Debian's unicode-data package by scripts/gen_upper_table.py.
#include "logs/upper_table.inc"

const UpperSpecial* find_special(std::uint32_t c) {
    const auto* end = std::end(k_upper_specials);
    // A binary search, so k_upper_specials must be sorted by code.
    const auto* found = std::lower_bound(
        std::begin(k_upper_specials), end, c,
        [](const UpperSpecial& special, std::uint32_t code) { return special.code < code; });
    return found != end && found->code == c ? found : nullptr;
}

std::optional<std::uint32_t> simple_upper(std::uint32_t c) {
    // The last run that starts at or before c is the only one that can hold it.
    const auto* after =
        std::upper_bound(std::begin(k_upper_runs), std::end(k_upper_runs), c,
                         [](std::uint32_t code, const UpperRun& run) { return code < run.first; });
    if (after == std::begin(k_upper_runs)) return std::nullopt;
    const UpperRun& run = *(after - 1);
    const std::uint32_t offset = c - run.first;
    // c belongs to the run only on a stride step within count steps; with stride 2, an odd offset
    // is not in the run.
    if (offset % run.stride != 0 || offset / run.stride >= run.count) return std::nullopt;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(c) + run.delta);
}

void append_upper(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c));
        return;
    }
    // Specials are tried before the runs, so a lengthening mapping wins.
    if (const UpperSpecial* special = find_special(c)) {
        out += special->upper;
        return;
    }
    append_utf8(out, simple_upper(c).value_or(c));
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

std::string_view upper_case_unicode_version() { return k_unicode_version; }

}  // namespace quarn
