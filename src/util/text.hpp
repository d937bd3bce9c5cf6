// Text helpers that know nothing of quarn: bytes from outside (HTTP bodies,
// process arguments, environment variables, paths, the login callback) that
// may not be UTF-8, and the Unicode notion of white space that "blank" values
// are judged by. The rest of the program works on valid UTF-8 only. One
// decoder serves every helper here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// Overlong forms, surrogates and values past U+10FFFF are invalid too.
bool is_valid_utf8(std::string_view bytes);

// The byte-order mark some editors put before a UTF-8 text.
inline constexpr std::string_view k_utf8_bom = "\xEF\xBB\xBF";

// Every invalid sequence becomes one U+FFFD: a truncated multi-byte sequence
// is one replacement, as Unicode recommends ("maximal subparts").
std::string lossy_utf8(std::string_view bytes);
// The size of what lossy_utf8 gives, found without building it: up to three
// times the bytes.
std::size_t lossy_utf8_size(std::string_view bytes);

// Appends the UTF-8 bytes of a code point (at most U+10FFFF).
void append_utf8(std::string& out, std::uint32_t code);
// The same for bytes the caller gives up: valid text, the usual case, is
// handed back as it is, without a copy.
std::string valid_utf8(std::string bytes);

// Every byte of an invalid sequence written as \xNN (upper-case hex digits):
// for messages that must tell apart names which lossy_utf8 makes equal.
std::string escaped_utf8(std::string_view bytes);

// The escape that JSON and TOML strings share for a quote, a backslash and
// the five control characters with a letter of their own ("\\n" for a line
// feed); empty for any other byte, which each format writes its own way.
// Inline: the JSON writer asks it of every byte of a page of log rows.
constexpr std::string_view short_escape(char c) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return {};
    }
}

// A path as text for messages and results: invalid UTF-8 replaced by U+FFFD.
inline std::string path_text(const std::filesystem::path& path) {
    return lossy_utf8(path.string());
}

// Removes leading and trailing Unicode White_Space from valid UTF-8 text.
std::string_view trim_unicode(std::string_view text);
// The words of valid UTF-8 text separated by runs of Unicode White_Space.
std::vector<std::string_view> split_unicode_white_space(std::string_view text);

// The value of an environment variable that is set and valid UTF-8.
std::optional<std::string> utf8_env(const char* name);

// Equal but for the letter case of ASCII letters (header names, URL schemes).
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

inline bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

// Column widths in listings count characters (Unicode scalar values), not
// octets, in valid UTF-8 text.
std::size_t char_count(std::string_view text);
// The first `count` characters (all of them when there are fewer).
std::string_view take_chars(std::string_view text, std::size_t count);
// Left-aligned, padded with spaces to `width` characters; a longer text whole.
std::string pad_right(std::string_view text, std::size_t width);

// What of a text may reach a terminal as it is. A tab always may.
struct TerminalTextOptions {
    bool keep_line_breaks = false;  // a line feed stays a line feed
    bool keep_sgr = false;          // colour sequences (ESC [ digits ; ... m) stay
};

// A text from outside made harmless to print on a terminal: every C0
// control, DEL, every C1 control (U+0080 to U+009F) and every byte that is
// not valid UTF-8 is written visibly, as \e (ESC), \r, \n or \x and two
// lower-case hex digits, so no sequence of it can move the cursor, clear the
// screen, retitle the window or forge a line. The invisible and bidirectional
// format characters (U+061C, U+200B, U+200E, U+200F, U+2028 to U+202E,
// U+2060 to U+2064, U+2066 to U+2069, U+FEFF) are written as \u and four
// lower-case hex digits, so none can hide or reorder what a line shows; the
// joiners U+200C and U+200D stay, as the scripts and emoji that use them
// need. A text with nothing to escape is returned as it is, after one scan.
std::string terminal_safe(std::string text, TerminalTextOptions options = {});

}  // namespace quarn
