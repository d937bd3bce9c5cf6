#include "config/toml_guard.hpp"

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "util/text.hpp"

namespace quarn {

namespace {

// The library lets values nest 256 levels deep; the levels of the key that
// holds them count here too, so keys and values together nest no deeper.
constexpr std::size_t k_max_depth = 256;

enum class Place { outside, comment, basic, multi_basic, literal, multi_literal };

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

std::uint32_t code_point(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) return lead;
    std::uint32_t value = lead & (0x7F >> character.size());
    for (std::size_t i = 1; i < character.size(); ++i) {
        value = (value << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
    }
    return value;
}

std::string escape_of(std::uint32_t value) {
    char text[16];
    if (value <= 0xFFFF) {
        std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(value));
    } else {
        std::snprintf(text, sizeof text, "\\U%08X", static_cast<unsigned>(value));
    }
    return text;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }
bool is_bare_key_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

class Guard {
public:
    explicit Guard(std::string_view text) : m_text(text) {
        if (m_text.starts_with(k_utf8_bom)) {
            m_out.append(k_utf8_bom);
            m_pos = k_utf8_bom.size();
        }
    }

    Result<std::string, std::string> run() {
        while (m_pos < m_text.size()) {
            if (auto stepped = step(); !stepped) return Err{std::move(stepped).error()};
        }
        return std::move(m_out);
    }

private:
    using Step = Result<Unit, std::string>;

    std::string_view current() const {
        return m_text.substr(m_pos, sequence_length(static_cast<unsigned char>(m_text[m_pos])));
    }
    bool next_is(std::string_view what, std::size_t offset = 0) const {
        return m_text.substr(m_pos + offset).starts_with(what);
    }

    // Copies the current character, keeping count of lines and columns.
    void copy() {
        const std::string_view character = current();
        m_out.append(character);
        m_pos += character.size();
        if (character == "\n") {
            ++m_line;
            m_column = 1;
            m_line_start = true;
        } else {
            ++m_column;
            if (!is_blank(character[0])) m_line_start = false;
        }
    }
    void copy(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) copy();
    }

    // Copies a character of a string or comment in ASCII, so that the
    // library never meets a non-ASCII character, even where it reads an
    // invalid document otherwise than we do: a non-ASCII character as its
    // escape (in a comment, where nothing has a meaning, as a space), and in
    // a literal string (handed on as a basic one) what a basic string escapes.
    void copy_as_ascii() {
        const std::string_view character = current();
        const bool literal = m_place == Place::literal || m_place == Place::multi_literal;
        if (!is_ascii(character[0])) {
            m_out.append(m_place == Place::comment ? std::string(" ")
                                                   : escape_of(code_point(character)));
        } else if (literal && (character == "\\" || character == "\"")) {
            m_out.push_back('\\');
            m_out.append(character);
        } else {
            copy();
            return;
        }
        m_pos += character.size();
        ++m_column;
    }

    // Hands a literal string's delimiter on as a basic string's.
    Step replace_delimiter(std::size_t length) {
        m_out.append(length, '"');
        m_pos += length;
        m_column += length;
        return ok_unit;
    }

    Err<std::string> refuse(std::string_view what) const {
        return Err{std::string(what) + " '" + std::string(current()) + "' at line " +
                   std::to_string(m_line) + ", column " + std::to_string(m_column)};
    }

    Step step() {
        switch (m_place) {
            case Place::outside:
                return step_outside();
            case Place::comment:
                if (next_is("\n")) m_place = Place::outside;
                copy_as_ascii();
                return ok_unit;
            case Place::basic:
                return step_basic();
            case Place::literal:
                if (next_is("'")) {
                    close_string();
                    return replace_delimiter(1);
                }
                if (next_is("\n")) m_place = Place::outside;
                copy_as_ascii();
                return ok_unit;
            case Place::multi_basic:
                return step_multi_basic();
            case Place::multi_literal:
                if (next_is("'")) return close_multi_line('\'');
                copy_as_ascii();
                return ok_unit;
        }
        return ok_unit;
    }

    Step step_outside() {
        if (!is_ascii(m_text[m_pos])) return refuse("unexpected character outside a string");
        const char c = m_text[m_pos];
        if (std::exchange(m_string_closed, false) && (c == '"' || c == '\'')) {
            // TOML allows no quote right after a string. Handed on, it could
            // join the delimiter before it (a literal string's is now a basic
            // one) into a run of quotes the library reads otherwise: as the
            // last quotes of a multi-line string, or the opening of one.
            return refuse("unexpected character right after a string");
        }
        if (m_array_value_next && !is_blank(c) && c != '\n' && c != '\r' && c != '#') {
            // The library starts a value here without checking for a brace.
            m_array_value_next = false;
            if (c == '}') return refuse("unexpected character where an array holds a value");
        }
        if (c == '[' && m_line_start && m_open.empty()) return step_table_header();
        if (m_line_start && m_open.empty() && !is_blank(c) && c != '\n' && c != '\r' && c != '#') {
            if (auto deeper = begin_key(m_header_depth); !deeper) return deeper;
        }
        if (c == '[' || c == '{' || c == ']' || c == '}' || c == ',' || c == '.' || c == '=') {
            if (auto followed = follow_structure(c); !followed) return followed;
        } else if (next_is("#")) {
            m_place = Place::comment;
        } else if (next_is("\"\"\"")) {
            m_place = Place::multi_basic;
            copy(2);
        } else if (next_is("'''")) {
            m_place = Place::multi_literal;
            return replace_delimiter(3);
        } else if (next_is("\"")) {
            m_place = Place::basic;
        } else if (next_is("'")) {
            m_place = Place::literal;
            return replace_delimiter(1);
        }
        copy();
        return ok_unit;
    }

    // The library takes the first character of a table header's name for the
    // start of a key without checking it (an assertion, undefined behaviour
    // where assertions are off), so only a key, a quote or the closing bracket
    // may follow the brackets and blanks.
    Step step_table_header() {
        m_in_header = true;
        if (auto deeper = begin_key(0); !deeper) return deeper;
        copy();
        if (next_is("[")) copy();
        while (m_pos < m_text.size() && is_blank(m_text[m_pos])) copy();
        if (m_pos >= m_text.size() || next_is("\n")) {
            return Err{"a table header ends before its name at line " + std::to_string(m_line) +
                       ", column " + std::to_string(m_column)};
        }
        const char first = m_text[m_pos];
        if (!is_ascii(first)) return ok_unit;  // refused as any character outside a string
        if (!is_bare_key_character(first) && first != '"' && first != '\'' && first != ']') {
            return refuse("unexpected character at the start of a table header's name");
        }
        return ok_unit;
    }

    // Brackets, and the depth of nesting reached. The library walks nested
    // tables recursively, and a dotted key or header nests a table per dot,
    // which none of its limits bounds: so the levels that a key's path and
    // the brackets around it reach are counted (a table header's once per
    // part, though `[[a.b]]` nests an array too), and refused past the
    // number of levels the library keeps for nested values alone.
    Step follow_structure(char c) {
        if (c == '[' || c == '{') {
            m_open.push_back({c, m_depth});
            m_array_value_next = c == '[';
            m_key = c == '{';
            return go_deeper();
        }
        if ((c == ']' || c == '}') && !m_open.empty()) {
            m_depth = m_open.back().depth;
            m_open.pop_back();
            m_key = false;
        } else if (c == ']' && m_in_header) {
            m_header_depth = m_depth;
            m_in_header = false;
            m_key = false;
        } else if (c == ',' && !m_open.empty()) {
            // The next element or key starts at its bracket's depth.
            m_array_value_next = m_open.back().bracket == '[';
            m_key = !m_array_value_next;
            m_depth = m_open.back().depth;
            return go_deeper();
        } else if (c == '.' && m_key) {
            return go_deeper();
        } else if (c == '=') {
            m_key = false;
        }
        return ok_unit;
    }
    Step begin_key(std::size_t base) {
        m_key = true;
        m_depth = base;
        return go_deeper();
    }
    Step go_deeper() {
        if (++m_depth <= k_max_depth) return ok_unit;
        return Err{"keys and values nest more than " + std::to_string(k_max_depth) +
                   " levels deep at line " + std::to_string(m_line) + ", column " +
                   std::to_string(m_column)};
    }

    Step step_basic() {
        if (next_is("\\")) {
            copy();
            if (m_pos < m_text.size() && !is_ascii(m_text[m_pos])) {
                return refuse("invalid escape sequence");
            }
            if (m_pos < m_text.size() && !next_is("\n")) copy();
            return ok_unit;
        }
        if (next_is("\"")) {
            close_string();
        } else if (next_is("\n")) {
            m_place = Place::outside;
        }
        copy_as_ascii();
        return ok_unit;
    }

    Step step_multi_basic() {
        if (next_is("\"")) return close_multi_line('"');
        if (!next_is("\\")) {
            copy_as_ascii();
            return ok_unit;
        }
        copy();
        if (m_pos >= m_text.size()) return ok_unit;
        if (!is_ascii(m_text[m_pos])) return refuse("invalid escape sequence");
        if (!is_blank(m_text[m_pos]) && !next_is("\n") && !next_is("\r\n")) {
            copy();
            return ok_unit;
        }
        return after_line_ending_backslash();
    }

    // The library skips blanks and line breaks here and asks of the first
    // other character whether it is white space.
    Step after_line_ending_backslash() {
        while (m_pos < m_text.size() && is_blank(m_text[m_pos])) copy();
        if (m_pos < m_text.size() && !is_ascii(m_text[m_pos])) {
            return refuse("a line-ending backslash must be the last character on its line, saw");
        }
        while (m_pos < m_text.size() &&
               (is_blank(m_text[m_pos]) || next_is("\n") || next_is("\r\n"))) {
            copy();
        }
        if (m_pos < m_text.size() && !is_ascii(m_text[m_pos])) {
            const std::string_view character = current();
            m_out.append(escape_of(code_point(character)));
            m_pos += character.size();
            ++m_column;
        }
        return ok_unit;
    }

    // Three delimiters close the string; a fourth and fifth belong to it.
    Step close_multi_line(char delimiter) {
        std::size_t run = 0;
        while (m_pos + run < m_text.size() && m_text[m_pos + run] == delimiter) ++run;
        if (run < 3) {
            copy(run);
            return ok_unit;
        }
        run = std::min<std::size_t>(run, 5);
        copy(run - 3);
        close_string();
        if (delimiter == '\'') return replace_delimiter(3);
        copy(3);
        return ok_unit;
    }

    void close_string() {
        m_place = Place::outside;
        m_string_closed = true;
    }

    std::string_view m_text;
    std::string m_out;
    std::size_t m_pos = 0;
    std::size_t m_line = 1;
    std::size_t m_column = 1;
    bool m_line_start = true;  // only blanks since the last line break
    struct OpenBracket {
        char bracket;
        std::size_t depth;  // the depth of nesting where it opened
    };
    std::vector<OpenBracket> m_open;  // the open brackets and braces of values
    bool m_array_value_next = false;  // an array's next element starts here
    Place m_place = Place::outside;
    bool m_string_closed = false;    // the last character closed a string
    bool m_key = false;              // reading a key's path
    bool m_in_header = false;        // between a table header's brackets
    std::size_t m_depth = 0;         // levels of nesting reached
    std::size_t m_header_depth = 0;  // the levels of the last table header
};

}  // namespace

Result<std::string, std::string> guard_toml_text(std::string_view text) {
    return Guard(text).run();
}

}  // namespace quarn
