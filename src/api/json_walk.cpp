#include "api/json_walk.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "api/json_read.hpp"
#include "output/output.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_json_space(text[pos])) ++pos;
    return pos;
}

// `pos` at an opening quote; the position after the closing one. A quote is
// escaped exactly when an odd run of backslashes stands before it.
std::size_t string_end(std::string_view text, std::size_t pos) {
    std::size_t from = pos + 1;
    for (;;) {
        const void* hit = std::memchr(text.data() + from, '"', text.size() - from);
        if (hit == nullptr) return text.size();
        const auto quote = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        std::size_t slashes = 0;
        while (text[quote - 1 - slashes] == '\\') ++slashes;
        if (slashes % 2 == 0) return quote + 1;
        from = quote + 1;
    }
}

std::size_t value_end(std::string_view text, std::size_t pos) {
    const char first = text[pos];
    if (first == '"') return string_end(text, pos);
    if (first != '{' && first != '[') {
        while (pos < text.size() && !is_json_space(text[pos]) && text[pos] != ',' &&
               text[pos] != ']' && text[pos] != '}' && text[pos] != '\0')
            ++pos;
        return pos;
    }
    std::size_t depth = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '"') {
            pos = string_end(text, pos);
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return pos + 1;
        }
        ++pos;
    }
    return pos;
}

unsigned hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// Whether the JSON reader refuses a number as past what a double holds: it
// holds an integer within 64 bits as one, anything else as the double nearest
// to it. The nearest double of a number of many digits is that of its first
// 400 significant digits: they hold every digit before the point of any
// number near the largest double, which has 309.
bool overflows(std::string_view number) {
    if (number.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t signed_value = 0;
        std::uint64_t unsigned_value = 0;
        const char* last = number.data() + number.size();
        if (std::from_chars(number.data(), last, signed_value).ec == std::errc() ||
            std::from_chars(number.data(), last, unsigned_value).ec == std::errc())
            return false;
    }
    const std::size_t exponent_at = std::min(number.find_first_of("eE"), number.size());
    const std::string_view mantissa = number.substr(0, exponent_at);
    std::string significant;
    std::int64_t scale = 0;  // the power of ten of the first significant digit, plus one
    bool point = false;
    for (const char c : mantissa) {
        if (c == '.') {
            point = true;
        } else if (c >= '0' && c <= '9') {
            if (significant.empty() && c == '0') {
                if (point) --scale;
                continue;
            }
            if (!point) ++scale;
            if (significant.size() < 400) significant.push_back(c);
        }
    }
    if (significant.empty()) return false;
    constexpr std::int64_t k_exponent_bound = std::int64_t{1} << 40;
    std::int64_t exponent = 0;
    const bool below = exponent_at + 1 < number.size() && number[exponent_at + 1] == '-';
    for (std::size_t i = exponent_at + 1; i < number.size(); ++i)
        if (number[i] >= '0' && number[i] <= '9')
            exponent = std::min(exponent * 10 + (number[i] - '0'), k_exponent_bound);
    scale += below ? -exponent : exponent;
    if (scale < 300) return false;
    if (scale > 310) return true;
    const std::string nearest = "0." + significant + "e" + std::to_string(scale);
    return std::isinf(std::strtod(nearest.c_str(), nullptr));
}

// Checks JSON text as the JSON reader reads it, without building anything
// and without copying any of it: the reader's own lexer keeps each string and
// number whole (twice over when it describes a fault in one), which for an
// answer of one long text would cost several times the answer. The text is
// valid UTF-8, so only its ASCII bytes need judging.
class TextChecker {
public:
    explicit TextChecker(std::string_view text) : m_text(text) {}

    Result<Unit, std::string> check() {
        if (m_text.starts_with("\xEF\xBB\xBF")) m_pos = 3;
        if (!value()) return Err{std::move(m_fault)};
        m_pos = skip_space(m_text, m_pos);
        // The reader takes a NUL byte where a token would start for the end.
        if (m_pos < m_text.size() && m_text[m_pos] != '\0')
            return Err{fault("expected the end of the text")};
        return ok_unit;
    }

private:
    // One value and, for a list or an object, everything in it: nesting
    // is followed on a stack of its own, not by recursion.
    bool value() {
        std::vector<char> open;  // the closing bracket of each container not yet closed
        for (;;) {
            m_pos = skip_space(m_text, m_pos);
            if (m_pos >= m_text.size()) return expected("a value");
            const char c = m_text[m_pos];
            if (c == '[' || c == '{') {
                if (open.size() == static_cast<std::size_t>(k_max_json_depth)) {
                    m_fault = json_too_deep_description();
                    return false;
                }
                open.push_back(c == '[' ? ']' : '}');
                m_pos = skip_space(m_text, m_pos + 1);
                if (m_pos < m_text.size() && m_text[m_pos] == open.back()) {
                    ++m_pos;
                    open.pop_back();
                } else {
                    if (open.back() == '}' && !key()) return false;
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // After a value: the next element or member, or the end of
            // containers.
            for (;;) {
                if (open.empty()) return true;
                m_pos = skip_space(m_text, m_pos);
                if (m_pos >= m_text.size()) return expected("',' or a closing bracket");
                if (m_text[m_pos] == open.back()) {
                    ++m_pos;
                    open.pop_back();
                    continue;
                }
                if (m_text[m_pos] != ',') return expected("',' or a closing bracket");
                ++m_pos;
                if (open.back() == '}' && !key()) return false;
                break;
            }
        }
    }

    // A member's key and its colon.
    bool key() {
        m_pos = skip_space(m_text, m_pos);
        if (m_pos >= m_text.size() || m_text[m_pos] != '"') return expected("a string as key");
        if (!string()) return false;
        m_pos = skip_space(m_text, m_pos);
        if (m_pos >= m_text.size() || m_text[m_pos] != ':') return expected("':'");
        ++m_pos;
        return true;
    }

    bool scalar() {
        const char c = m_text[m_pos];
        if (c == '"') return string();
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        for (const std::string_view literal : {"true", "false", "null"}) {
            if (m_text.substr(m_pos, literal.size()) == literal) {
                m_pos += literal.size();
                return true;
            }
        }
        return expected("a value");
    }

    bool string() {
        for (++m_pos; m_pos < m_text.size(); ++m_pos) {
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c < 0x20) return fail("a control character in a string");
            if (c == '\\' && !escape()) return false;
        }
        return fail("a string without its closing quote");
    }

    // `m_pos` at a backslash; leaves it at the escape's last character.
    bool escape() {
        if (m_pos + 1 >= m_text.size()) return fail("a string without its closing quote");
        const char kind = m_text[m_pos + 1];
        if (std::string_view("\"\\/bfnrt").find(kind) != std::string_view::npos) {
            ++m_pos;
            return true;
        }
        if (kind != 'u') return fail("an escape that JSON does not know");
        const auto code = hex4(m_pos + 2);
        if (!code) return fail("an escape \\u without four hexadecimal digits");
        m_pos += 5;
        if (*code >= 0xDC00 && *code <= 0xDFFF) return fail("a low surrogate escaped alone");
        if (*code < 0xD800 || *code > 0xDBFF) return true;
        const auto low = m_text.substr(m_pos + 1, 2) == "\\u" ? hex4(m_pos + 3) : std::nullopt;
        if (!low || *low < 0xDC00 || *low > 0xDFFF)
            return fail("a high surrogate escaped without its low one");
        m_pos += 6;
        return true;
    }

    std::optional<unsigned> hex4(std::size_t at) const {
        if (at + 4 > m_text.size()) return std::nullopt;
        unsigned code = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            const char c = m_text[i];
            const bool hex = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
            if (!hex) return std::nullopt;
            code = code * 16 + hex_digit(c);
        }
        return code;
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, within what a double holds.
    bool number() {
        const std::size_t start = m_pos;
        if (m_text[m_pos] == '-') ++m_pos;
        if (at_char('0')) {
            ++m_pos;
        } else if (!digits()) {
            return fail("a number without digits");
        }
        if (at_char('.')) {
            ++m_pos;
            if (!digits()) return fail("a number without digits after its point");
        }
        if (at_char('e') || at_char('E')) {
            ++m_pos;
            if (at_char('+') || at_char('-')) ++m_pos;
            if (!digits()) return fail("a number without digits in its exponent");
        }
        if (overflows(m_text.substr(start, m_pos - start))) return fail("a number past a double");
        return true;
    }

    bool at_char(char c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }

    bool digits() {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') ++m_pos;
        return m_pos > start;
    }

    bool expected(const char* what) { return fail(std::string("expected ") + what); }
    bool fail(const std::string& what) {
        m_fault = fault(what);
        return false;
    }
    std::string fault(const std::string& what) const {
        return "JSON syntax error at byte " + std::to_string(m_pos + 1) + ": " + what;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::string m_fault;
};

// The key that starts at `key` in a checked object, with its quotes.
std::string_view key_at(std::string_view object, std::size_t key) {
    return object.substr(key, string_end(object, key) - key);
}

// The member whose key starts at `key`.
JsonMember member_at(std::string_view object, std::size_t key) {
    const std::string_view quoted = key_at(object, key);
    const std::size_t value = skip_space(object, skip_space(object, key + quoted.size()) + 1);
    return JsonMember{quoted, object.substr(value, value_end(object, value) - value)};
}

bool has_escape(std::string_view quoted) { return quoted.find('\\') != std::string_view::npos; }

std::string_view unquoted(std::string_view quoted) { return quoted.substr(1, quoted.size() - 2); }

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the escape at `slash` in the body of a checked string: a
// high surrogate comes with the low one after it.
std::size_t escape_length(std::string_view body, std::size_t slash) {
    if (body[slash + 1] != 'u') return 2;
    unsigned code = 0;
    for (std::size_t i = slash + 2; i < slash + 6; ++i) code = code * 16 + hex_digit(body[i]);
    return code >= 0xD800 && code <= 0xDBFF ? 12 : 6;
}

constexpr std::size_t k_string_piece_bytes = 64 << 10;

// Where the piece of a string's body that starts at `pos` ends: about
// k_string_piece_bytes on, at the start of a character, after any escape
// that would be cut.
std::size_t piece_end(std::string_view body, std::size_t pos) {
    std::size_t end = pos + k_string_piece_bytes;
    if (end >= body.size()) return body.size();
    while (end > pos + 1 && is_continuation(body[end])) --end;
    for (std::size_t at = pos;;) {
        const void* hit = std::memchr(body.data() + at, '\\', end - at);
        if (hit == nullptr) return end;
        const auto slash = static_cast<std::size_t>(static_cast<const char*>(hit) - body.data());
        at = slash + escape_length(body, slash);
        if (at >= end) return at;
    }
}

// Orders two checked JSON strings as their decoded texts: byte by byte, as the
// reader's tree orders its keys.
int compare_keys(std::string_view a, std::string_view b) {
    if (!has_escape(a) && !has_escape(b)) return unquoted(a).compare(unquoted(b));
    return json_string_text(a).compare(json_string_text(b));
}

int compare_key_to(std::string_view quoted, std::string_view text) {
    if (!has_escape(quoted)) return unquoted(quoted).compare(text);
    return std::string_view(json_string_text(quoted)).compare(text);
}

// Hands the compact form out in pieces, and stops taking it once the caller
// has enough. Each value is written where it stands and tells where it ends,
// so a list nested in lists is read once, not once a level.
class CompactWriter {
public:
    CompactWriter(const std::function<void(std::string_view)>& emit, std::size_t enough)
        : m_emit(emit), m_enough(enough) {}

    void write(std::string_view value) { write_at(value, 0); }

    void flush() {
        if (m_buffer.empty()) return;
        m_written += m_buffer.size();
        m_emit(m_buffer);
        m_buffer.clear();
    }

private:
    static constexpr std::size_t k_piece_bytes = 64 << 10;

    // Once the caller has enough, nothing more is written: what was written
    // stays the start of the compact form.
    bool stopped() {
        if (m_written + m_buffer.size() >= m_enough) m_stopped = true;
        return m_stopped;
    }

    // Writes the value at `pos` and returns where it ends (anywhere, once
    // stopped).
    std::size_t write_at(std::string_view text, std::size_t pos) {
        if (stopped()) return text.size();
        std::size_t end = 0;
        if (text[pos] == '[') {
            end = write_array(text, pos);
        } else if (text[pos] == '{') {
            end = write_object(text, pos);
        } else {
            end = value_end(text, pos);
            append_compact_json(m_buffer, text.substr(pos, end - pos));
        }
        if (m_buffer.size() >= k_piece_bytes) flush();
        return end;
    }

    std::size_t write_array(std::string_view text, std::size_t pos) {
        m_buffer.push_back('[');
        pos = skip_space(text, pos + 1);
        for (bool first = true; pos < text.size() && text[pos] != ']'; first = false) {
            if (stopped()) return text.size();
            if (!first) m_buffer.push_back(',');
            pos = skip_space(text, write_at(text, pos));
            if (pos < text.size() && text[pos] == ',') pos = skip_space(text, pos + 1);
        }
        if (m_stopped) return text.size();
        m_buffer.push_back(']');
        return pos + 1;
    }

    std::size_t write_object(std::string_view text, std::size_t pos) {
        const std::string_view object = text.substr(pos);
        const SortedMembers members(object);
        m_buffer.push_back('{');
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (stopped()) return text.size();
            if (i > 0) m_buffer.push_back(',');
            const std::string_view key = members.key(i);
            append_compact_json(m_buffer, key);
            m_buffer.push_back(':');
            const auto key_end = static_cast<std::size_t>(key.data() - object.data()) + key.size();
            write_at(object, skip_space(object, skip_space(object, key_end) + 1));
        }
        if (m_stopped) return text.size();
        m_buffer.push_back('}');
        return pos + members.extent();
    }

    const std::function<void(std::string_view)>& m_emit;
    std::size_t m_enough;
    std::size_t m_written = 0;
    bool m_stopped = false;
    std::string m_buffer;
};

}  // namespace

Result<CheckedJson, std::string> check_json_text(std::string_view text) {
    if (!is_valid_utf8(text)) return Err{std::string("JSON that is not valid UTF-8")};
    auto checked = TextChecker(text).check();
    if (!checked) return Err{std::move(checked).error()};
    return CheckedJson{text};
}

std::string_view json_root(CheckedJson checked) {
    std::string_view text = checked.text;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::size_t start = skip_space(text, 0);
    return text.substr(start, value_end(text, start) - start);
}

JsonElementCursor::JsonElementCursor(std::string_view value) : m_text(value) {
    m_pos = !value.empty() && value.front() == '[' ? skip_space(value, 1) : value.size();
}

std::optional<std::string_view> JsonElementCursor::next() {
    if (m_pos >= m_text.size() || m_text[m_pos] == ']') return std::nullopt;
    const std::size_t start = m_pos;
    const std::size_t end = value_end(m_text, start);
    m_pos = skip_space(m_text, end);
    if (m_pos < m_text.size() && m_text[m_pos] == ',') m_pos = skip_space(m_text, m_pos + 1);
    return m_text.substr(start, end - start);
}

// The keys are sorted where they stand: a stable sort keeps keys written
// twice in their order, so the last of each run is the one the reader keeps.
SortedMembers::SortedMembers(std::string_view value) {
    if (value.empty() || value.front() != '{') return;
    // Offsets of four bytes: no text the program reads whole comes near 4 GiB.
    if (value.size() > std::numeric_limits<std::uint32_t>::max()) return;
    m_object = value;
    std::size_t pos = skip_space(value, 1);
    while (pos < value.size() && value[pos] != '}') {
        m_keys.push_back(static_cast<std::uint32_t>(pos));
        const std::size_t start = skip_space(value, skip_space(value, string_end(value, pos)) + 1);
        pos = skip_space(value, value_end(value, start));
        if (pos < value.size() && value[pos] == ',') pos = skip_space(value, pos + 1);
    }
    m_extent = pos + 1;
    const auto key_text = [&](std::uint32_t at) { return key_at(value, at); };
    std::stable_sort(m_keys.begin(), m_keys.end(), [&](std::uint32_t a, std::uint32_t b) {
        return compare_keys(key_text(a), key_text(b)) < 0;
    });
    const auto last_of_run = [&](std::size_t i) {
        return i + 1 == m_keys.size() ||
               compare_keys(key_text(m_keys[i]), key_text(m_keys[i + 1])) != 0;
    };
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_keys.size(); ++i)
        if (last_of_run(i)) m_keys[kept++] = m_keys[i];
    m_keys.resize(kept);
    m_keys.shrink_to_fit();
}

std::string_view SortedMembers::key(std::size_t index) const {
    return key_at(m_object, m_keys[index]);
}

JsonMember SortedMembers::operator[](std::size_t index) const {
    return member_at(m_object, m_keys[index]);
}

std::optional<std::string_view> SortedMembers::find(std::string_view quoted) const {
    const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), quoted,
                                     [&](std::uint32_t offset, std::string_view wanted) {
                                         return compare_keys(key_at(m_object, offset), wanted) < 0;
                                     });
    if (at == m_keys.end() || compare_keys(key_at(m_object, *at), quoted) != 0) return std::nullopt;
    return member_at(m_object, *at).value;
}

JsonStringPieces::JsonStringPieces(std::string_view quoted) : m_body(unquoted(quoted)) {}

std::optional<std::string_view> JsonStringPieces::next() {
    if (m_pos >= m_body.size()) return std::nullopt;
    const std::size_t end = piece_end(m_body, m_pos);
    const std::string_view raw = m_body.substr(m_pos, end - m_pos);
    m_pos = end;
    if (raw.find('\\') == std::string_view::npos) return raw;
    std::string quoted;
    quoted.reserve(raw.size() + 2);
    quoted.append(1, '"').append(raw).append(1, '"');
    m_decoded = json_string_text(quoted);
    return m_decoded;
}

std::string json_string_start(std::string_view quoted, std::size_t chars) {
    std::string start;
    std::size_t count = 0;
    JsonStringPieces pieces(quoted);
    while (count <= chars) {
        const auto piece = pieces.next();
        if (!piece) return start;
        start += *piece;
        count += char_count(*piece);
    }
    start.resize(take_chars(start, chars).size());
    return start;
}

std::optional<std::string_view> json_member(std::string_view value, std::string_view name) {
    std::optional<std::string_view> found;
    JsonMemberCursor cursor(value);
    while (auto member = cursor.next())
        if (compare_key_to(member->key, name) == 0) found = member->value;
    return found;
}

std::optional<std::uint64_t> json_uint64(std::string_view value) {
    if (value.empty() || !(value.front() == '-' || (value.front() >= '0' && value.front() <= '9')))
        return std::nullopt;
    if (value.find_first_of(".eE") != std::string_view::npos) return std::nullopt;
    if (value.front() == '-') {
        // A negative integer; only -0 is held as 0.
        if (value.find_first_not_of('0', 1) != std::string_view::npos) return std::nullopt;
        return 0;
    }
    std::uint64_t number = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return number;
}

void write_compact_json(std::string_view value, const std::function<void(std::string_view)>& emit) {
    CompactWriter writer(emit, std::numeric_limits<std::size_t>::max());
    writer.write(value);
    writer.flush();
}

std::string compact_json_prefix(std::string_view value, std::size_t size) {
    std::string prefix;
    const std::function<void(std::string_view)> keep = [&](std::string_view piece) {
        prefix += piece;
    };
    CompactWriter writer(keep, size);
    writer.write(value);
    writer.flush();
    return prefix;
}

}  // namespace quarn
