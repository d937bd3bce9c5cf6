// Texts a platform (or anyone who can make an app log a line) could send to
// take over the terminal of the person reading quarn's output, and how each
// is shown once made harmless. Shared by the filter's own test and by the
// end-to-end tests of the commands that print platform texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::test {

struct HostileText {
    std::string name;
    std::string raw;
    std::string shown;  // on one human line
    // Where the form differs: a log row printed in colour keeps colour
    // sequences; an error report keeps the lines of its message.
    std::optional<std::string> shown_in_colour;
    std::optional<std::string> shown_in_message;

    std::string in_colour() const { return shown_in_colour.value_or(shown); }
    std::string in_message() const { return shown_in_message.value_or(shown); }
};

inline std::vector<HostileText> hostile_texts() {
    return {
        {"OSC title", "\x1b]0;pwned\x07", "\\e]0;pwned\\x07", {}, {}},
        {"clear screen", "\x1b[2J\x1b[H", "\\e[2J\\e[H", {}, {}},
        {"cursor movement", "ok\x1b[1A\x1b[2K", "ok\\e[1A\\e[2K", {}, {}},
        {"CR overwrite", "Failed\rRunning", "Failed\\rRunning", {}, {}},
        {"BEL", "ding\x07", "ding\\x07", {}, {}},
        {"C1 CSI",
         "\xC2\x9B"
         "2J",
         "\\x9b2J",
         {},
         {}},
        {"lone ESC at the end", "tail\x1b", "tail\\e", {}, {}},
        {"DEL", "a\x7f", "a\\x7f", {}, {}},
        {"line break", "one\ntwo", "one\\ntwo", {}, "one\ntwo"},
        {"colour", "\x1b[31mred\x1b[0m", "\\e[31mred\\e[0m", "\x1b[31mred\x1b[0m", {}},
        {"conceal, left on", "\x1b[8mhidden", "\\e[8mhidden", "\x1b[8mhidden", {}},
        {"multi-byte UTF-8",
         "h\xC3\xA9llo \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x9A\x80",
         "h\xC3\xA9llo \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x9A\x80",
         {},
         {}},
        {"tab", "a\tb", "a\tb", {}, {}},
        // The zero-width non-joiner and joiner only join or part letters:
        // Persian, Devanagari and emoji sequences print as they are.
        {"joined scripts",
         "\xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xAE\xD9\x88\xD8\xA7\xD9\x87\xD9\x85 "
         "\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7 "
         "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB "
         "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88",
         "\xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xAE\xD9\x88\xD8\xA7\xD9\x87\xD9\x85 "
         "\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7 "
         "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB "
         "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88",
         {},
         {}},
        // Shown in an order or a form other than the one the bytes have.
        {"bidi override", "invoice\xE2\x80\xAEgpj.exe", "invoice\\u202egpj.exe", {}, {}},
        {"bidi isolates",
         "\xE2\x81\xA6"
         "admin\xE2\x81\xA9",
         "\\u2066admin\\u2069",
         {},
         {}},
        {"zero width and BOM",
         "Run\xE2\x80\x8B"
         "ning\xEF\xBB\xBF",
         "Run\\u200bning\\ufeff",
         {},
         {}},
        {"line separator", "one\xE2\x80\xA8two", "one\\u2028two", {}, {}},
    };
}

// Invisible and bidirectional format characters, which reorder or hide the
// text around them: U+200B, U+200E, U+200F, U+2028..U+202E, U+2066..U+2069,
// U+FEFF (the joiners U+200C and U+200D are not among them).
inline bool is_hidden_format_at(std::string_view text, std::size_t i) {
    if (i + 2 >= text.size()) return false;
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    if (at(0) == 0xEF) return at(1) == 0xBB && at(2) == 0xBF;
    if (at(0) != 0xE2) return false;
    if (at(1) == 0x80)
        return at(2) == 0x8B || at(2) == 0x8E || at(2) == 0x8F || (at(2) >= 0xA8 && at(2) <= 0xAE);
    return at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9;
}

// The first byte of `text` a terminal would act on: a C0 control but tab and
// line feed, DEL, a C1 control (U+0080 to U+009F in UTF-8, or a lone byte
// 0x80 to 0x9F), or the first byte of a hidden format character (above);
// none when the text is inert. `allow_sgr` lets colour sequences
// (ESC [ digits ; m) through.
inline std::optional<std::size_t> first_control_byte(std::string_view text,
                                                     bool allow_sgr = false) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (is_hidden_format_at(text, i)) return i;
        if (byte == 0x1b && allow_sgr && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < text.size() &&
                   ((text[end] >= '0' && text[end] <= '9') || text[end] == ';'))
                ++end;
            if (end < text.size() && text[end] == 'm') {
                i = end;
                continue;
            }
        }
        if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f) return i;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80)
            return i;
        if (byte >= 0x80 && byte < 0xA0 &&
            (i == 0 || static_cast<unsigned char>(text[i - 1]) < 0x80))
            return i;
    }
    return std::nullopt;
}

}  // namespace quarn::test
