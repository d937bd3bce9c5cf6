#include "util/text.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace quarn {

namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `pos`, or 0 with `bad` set to the
// length of the maximal ill-formed subpart to replace.
size_t valid_sequence_length(std::string_view s, size_t pos, size_t& bad) {
    const auto byte = [&](size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(pos);
    bad = 1;
    if (lead < 0x80) return 1;
    size_t need = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t i = 1; i <= need; ++i) {
        if (pos + i >= s.size()) {
            bad = i;
            return 0;
        }
        const std::uint8_t c = byte(pos + i);
        const std::uint8_t min = i == 1 ? lo : 0x80;
        const std::uint8_t max = i == 1 ? hi : 0xBF;
        if (c < min || c > max) {
            bad = i;
            return 0;
        }
    }
    return need + 1;
}

std::uint32_t decode_at(std::string_view s, size_t pos, size_t len) {
    const auto b = [&](size_t i) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[pos + i]));
    };
    if (len == 1) return b(0);
    if (len == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (len == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The first position at or after `pos` whose byte is not ASCII, eight bytes
// at a time: bodies are mostly ASCII and checking them is on every request.
size_t skip_ascii(std::string_view s, size_t pos) {
    constexpr std::uint64_t k_high_bits = 0x8080808080808080ULL;
    while (pos + 8 <= s.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, s.data() + pos, 8);
        if (word & k_high_bits) break;
        pos += 8;
    }
    while (pos < s.size() && static_cast<std::uint8_t>(s[pos]) < 0x80) ++pos;
    return pos;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    size_t bad = 0;
    for (size_t pos = skip_ascii(bytes, 0); pos < bytes.size(); pos = skip_ascii(bytes, pos)) {
        const size_t len = valid_sequence_length(bytes, pos, bad);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

namespace {

// Copies valid sequences and lets `replace` write each maximal ill-formed one.
template <typename Replace>
std::string repair_utf8(std::string_view bytes, Replace replace) {
    std::string out;
    out.reserve(bytes.size());
    size_t bad = 0;
    for (size_t pos = 0; pos < bytes.size();) {
        const size_t len = valid_sequence_length(bytes, pos, bad);
        if (len == 0) {
            replace(out, bytes.substr(pos, bad));
            pos += bad;
        } else {
            out.append(bytes.substr(pos, len));
            pos += len;
        }
    }
    return out;
}

}  // namespace

std::size_t lossy_utf8_size(std::string_view bytes) {
    std::size_t size = 0;
    size_t bad = 0;
    for (size_t pos = 0; pos < bytes.size();) {
        const size_t len = valid_sequence_length(bytes, pos, bad);
        size += len == 0 ? k_replacement.size() : len;
        pos += len == 0 ? bad : len;
    }
    return size;
}

std::string lossy_utf8(std::string_view bytes) {
    return repair_utf8(bytes, [](std::string& out, std::string_view) { out += k_replacement; });
}

std::string valid_utf8(std::string bytes) {
    if (is_valid_utf8(bytes)) return bytes;
    return lossy_utf8(bytes);
}

std::string escaped_utf8(std::string_view bytes) {
    return repair_utf8(bytes, [](std::string& out, std::string_view invalid) {
        constexpr std::string_view k_hex = "0123456789ABCDEF";
        for (const char c : invalid) {
            const auto byte = static_cast<unsigned char>(c);
            out += "\\x";
            out += k_hex[byte >> 4];
            out += k_hex[byte & 0x0F];
        }
    });
}

std::optional<std::string> utf8_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view trim_unicode(std::string_view text) {
    size_t bad = 0;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t len = valid_sequence_length(text, begin, bad);
        if (len == 0 || !is_white_space(decode_at(text, begin, len))) break;
        begin += len;
    }
    size_t end = begin;
    size_t content_end = begin;
    while (end < text.size()) {
        size_t len = valid_sequence_length(text, end, bad);
        if (len == 0) {
            end += bad;
            content_end = end;
            continue;
        }
        if (!is_white_space(decode_at(text, end, len))) content_end = end + len;
        end += len;
    }
    return text.substr(begin, content_end - begin);
}

std::vector<std::string_view> split_unicode_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    size_t bad = 0;
    size_t word_start = std::string_view::npos;
    for (size_t pos = 0; pos < text.size();) {
        size_t len = valid_sequence_length(text, pos, bad);
        const bool white = len != 0 && is_white_space(decode_at(text, pos, len));
        if (len == 0) len = bad;
        if (white && word_start != std::string_view::npos) {
            words.push_back(text.substr(word_start, pos - word_start));
            word_start = std::string_view::npos;
        } else if (!white && word_start == std::string_view::npos) {
            word_start = pos;
        }
        pos += len;
    }
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if (!is_continuation(c)) ++count;
    return count;
}

std::string_view take_chars(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if (is_continuation(text[pos])) continue;
        if (seen == count) return text.substr(0, pos);
        ++seen;
    }
    return text;
}

std::string pad_right(std::string_view text, std::size_t width) {
    std::string out(text);
    const std::size_t count = char_count(text);
    if (count < width) out.append(width - count, ' ');
    return out;
}

namespace {

constexpr std::uint8_t k_escape = 0x1B;

struct NamedEscape {
    std::uint8_t byte;
    const char* text;
};
constexpr std::array<NamedEscape, 3> k_named_escapes = {{
    {k_escape, "\\e"},
    {'\r', "\\r"},
    {'\n', "\\n"},
}};

// Length of the colour sequence ESC [ {digits ; :} m at `pos`, else 0.
size_t sgr_length(std::string_view s, size_t pos) {
    if (pos + 2 >= s.size() || s[pos + 1] != '[') return 0;
    for (size_t i = pos + 2; i < s.size(); ++i) {
        const char c = s[i];
        if (c == 'm') return i + 1 - pos;
        if ((c < '0' || c > '9') && c != ';' && c != ':') return 0;
    }
    return 0;
}

// Invisible and bidirectional format characters: the Arabic letter mark,
// the zero-width space, the left-to-right and right-to-left marks, line and
// paragraph separators, embeddings, overrides, the word joiner and invisible
// operators, isolates and the byte order mark. A terminal shows none of them
// as a sign, yet each can hide or reorder what stands around it. The
// zero-width non-joiner and joiner (U+200C, U+200D) pass: they only join or
// part the letters beside them, and Persian, Indic scripts and emoji
// sequences need them. Their UTF-8 forms begin with D8 (U+061C), E2 or EF.
bool is_hidden_format(std::uint32_t code) {
    return code == 0x061C || code == 0x200B || (code >= 0x200E && code <= 0x200F) ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x2064) ||
           (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
}

bool may_be_hidden_format(std::uint8_t lead) {
    return lead == 0xD8 || lead == 0xE2 || lead == 0xEF;
}

// Where the next unit to escape begins, at or after `pos`; the text's size
// when there is none.
size_t next_unsafe(std::string_view s, size_t pos, const TerminalTextOptions& options) {
    size_t bad = 0;
    while (pos < s.size()) {
        const auto byte = static_cast<std::uint8_t>(s[pos]);
        if ((byte >= 0x20 && byte < 0x7F) || byte == '\t' ||
            (byte == '\n' && options.keep_line_breaks)) {
            ++pos;
            continue;
        }
        if (byte < 0x80) {
            const size_t sgr = byte == k_escape && options.keep_sgr ? sgr_length(s, pos) : 0;
            if (sgr == 0) return pos;
            pos += sgr;
            continue;
        }
        const size_t len = valid_sequence_length(s, pos, bad);
        // U+0080 to U+009F are the two-byte sequences C2 80 to C2 9F.
        if (len == 0 || (byte == 0xC2 && static_cast<std::uint8_t>(s[pos + 1]) < 0xA0)) return pos;
        if (may_be_hidden_format(byte) && is_hidden_format(decode_at(s, pos, len))) return pos;
        pos += len;
    }
    return s.size();
}

constexpr const char* k_hex_digits = "0123456789abcdef";

void append_hex_escape(std::string& out, std::uint8_t value) {
    out += "\\x";
    out += k_hex_digits[value >> 4];
    out += k_hex_digits[value & 0x0F];
}

// \u and four hex digits: a hidden format character, all of which lie below
// U+10000.
void append_code_point_escape(std::string& out, std::uint32_t code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += k_hex_digits[(code >> shift) & 0x0F];
}

// Writes the escaped form of the unit at `pos`; returns its length in bytes.
size_t append_escaped(std::string& out, std::string_view s, size_t pos) {
    const auto byte = static_cast<std::uint8_t>(s[pos]);
    for (const auto& named : k_named_escapes) {
        if (named.byte == byte) {
            out += named.text;
            return 1;
        }
    }
    size_t bad = 0;
    const size_t len = valid_sequence_length(s, pos, bad);
    if (byte == 0xC2 && len == 2) {
        append_hex_escape(out, static_cast<std::uint8_t>(s[pos + 1]));
        return 2;
    }
    // The only other sequences escaped are the hidden format characters.
    if (len > 1) {
        append_code_point_escape(out, decode_at(s, pos, len));
        return len;
    }
    append_hex_escape(out, byte);
    return 1;
}

}  // namespace

std::string terminal_safe(std::string text, TerminalTextOptions options) {
    size_t unsafe = next_unsafe(text, 0, options);
    if (unsafe == text.size()) return text;
    std::string out;
    out.reserve(text.size() + 16);
    size_t pos = 0;
    while (pos < text.size()) {
        out.append(text, pos, unsafe - pos);
        if (unsafe == text.size()) break;
        pos = unsafe + append_escaped(out, text, unsafe);
        unsafe = next_unsafe(text, pos, options);
    }
    return out;
}

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace quarn
