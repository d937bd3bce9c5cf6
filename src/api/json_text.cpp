// The check is the JSON reader's own parser run without building a tree, so a
// page is accepted exactly when parsing it would succeed; the walks below can
// then trust the text and stay simple: a string ends at the first quote that
// is not escaped, a container at its matching bracket.
#include "api/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "api/json_read.hpp"
#include "output/output.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

// Accepts what the JSON reader accepts, nested at most k_max_json_depth
// deep, and remembers whether the value is an array and, when it is not JSON,
// the reader's description of the fault.
class ArrayCheck final : public nlohmann::json_sax<json> {
public:
    bool is_array() const { return m_is_array; }
    const std::string& fault() const { return m_fault; }

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(std::size_t) override { return enter(false); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(true); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        m_fault = json_fault_description(error);
        return false;
    }

private:
    bool scalar() {
        m_started = true;
        return true;
    }
    bool enter(bool array) {
        if (!m_started) m_is_array = array;
        m_started = true;
        if (++m_depth <= static_cast<std::size_t>(k_max_json_depth)) return true;
        m_fault = json_too_deep_description();
        return false;
    }
    bool leave() {
        --m_depth;
        return true;
    }

    bool m_started = false;
    bool m_is_array = false;
    std::size_t m_depth = 0;
    std::string m_fault;
};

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
        const std::size_t quote =
            static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        std::size_t slashes = 0;
        while (text[quote - 1 - slashes] == '\\') ++slashes;
        if (slashes % 2 == 0) return quote + 1;
        from = quote + 1;
    }
}

std::size_t value_end(std::string_view text, std::size_t pos) {
    const char first = text[pos];
    if (first == '"') return string_end(text, pos);
    if (first == '{' || first == '[') {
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
    while (pos < text.size() && !is_json_space(text[pos]) && text[pos] != ',' && text[pos] != ']' &&
           text[pos] != '}')
        ++pos;
    return pos;
}

unsigned hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

unsigned read_hex4(std::string_view text, std::size_t pos) {
    unsigned value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value * 16 + hex_value(text[pos + i]);
    return value;
}

struct ShortEscape {
    char written;
    char meaning;
};
constexpr ShortEscape k_short_escapes[] = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'b', '\b'},
                                           {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'}};

char short_escape_meaning(char written) {
    for (const auto& escape : k_short_escapes)
        if (escape.written == written) return escape.meaning;
    return written;
}

void decode_string(std::string& out, std::string_view quoted) {
    const std::string_view body = quoted.substr(1, quoted.size() - 2);
    for (std::size_t pos = 0; pos < body.size();) {
        const std::size_t slash = body.find('\\', pos);
        if (slash == std::string_view::npos) {
            out.append(body.substr(pos));
            break;
        }
        out.append(body.substr(pos, slash - pos));
        const char kind = body[slash + 1];
        if (kind != 'u') {
            out.push_back(short_escape_meaning(kind));
            pos = slash + 2;
            continue;
        }
        unsigned code = read_hex4(body, slash + 2);
        pos = slash + 6;
        if (code >= 0xD800 && code <= 0xDBFF) {  // the reader admits only whole pairs
            code = 0x10000 + ((code - 0xD800) << 10) + (read_hex4(body, pos + 2) - 0xDC00);
            pos += 6;
        }
        append_utf8(out, code);
    }
}

// The escapes the JSON writer uses: the short forms, \u00xx for the other
// control characters, every other byte as it is.
void append_escaped(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        if (const std::string_view escape = short_escape(c); !escape.empty()) {
            out += escape;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            constexpr char k_hex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(k_hex[(c >> 4) & 0xF]);
            out.push_back(k_hex[c & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

bool has_escape(std::string_view quoted) { return quoted.find('\\') != std::string_view::npos; }

void append_string(std::string& out, std::string_view quoted) {
    // A checked string without escapes holds no quote, backslash or control
    // character: the writer would give back the same bytes.
    if (!has_escape(quoted)) {
        out.append(quoted);
        return;
    }
    append_escaped(out, json_string_text(quoted));
}

// Integers that fit the reader's 64-bit forms are written back as they came
// ("-0" read as the integer 0); fractions, exponents and larger integers take
// the reader's and the writer's own road through a double.
void append_number(std::string& out, std::string_view number) {
    const char* first = number.data();
    const char* last = number.data() + number.size();
    if (number.find_first_of(".eE") == std::string_view::npos) {
        if (number.front() == '-') {
            std::int64_t value = 0;
            if (std::from_chars(first, last, value).ec == std::errc()) {
                out.append(value == 0 ? std::string_view("0") : number);
                return;
            }
        } else {
            std::uint64_t value = 0;
            if (std::from_chars(first, last, value).ec == std::errc()) {
                out.append(number);
                return;
            }
        }
    }
    out += compact_json(json::parse(number));
}

void append_array(std::string& out, std::string_view array) {
    out.push_back('[');
    std::size_t pos = skip_space(array, 1);
    bool first = true;
    while (array[pos] != ']') {
        const std::size_t end = value_end(array, pos);
        if (!first) out.push_back(',');
        first = false;
        append_compact_json(out, array.substr(pos, end - pos));
        pos = skip_space(array, end);
        if (array[pos] == ',') pos = skip_space(array, pos + 1);
    }
    out.push_back(']');
}

struct DecodedMember {
    std::string key;
    std::string_view value;
};

void append_object(std::string& out, std::string_view object) {
    std::vector<DecodedMember> members;
    JsonMemberCursor cursor(object);
    while (auto member = cursor.next())
        members.push_back({json_string_text(member->key), member->value});
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.key < b.key; });
    out.push_back('{');
    bool first = true;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Of equal keys the reader keeps the last.
        if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
        if (!first) out.push_back(',');
        first = false;
        append_escaped(out, members[i].key);
        out.push_back(':');
        append_compact_json(out, members[i].value);
    }
    out.push_back('}');
}

}  // namespace

Result<std::vector<TextSpan>, std::string> json_array_elements(std::string_view text) {
    ArrayCheck check;
    if (!json::sax_parse(text, &check)) return Err{check.fault()};
    if (!check.is_array()) return std::vector<TextSpan>();
    // The reader skips a byte order mark at the very start.
    std::size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    pos = skip_space(text, pos) + 1;
    pos = skip_space(text, pos);
    std::vector<TextSpan> elements;
    while (text[pos] != ']') {
        const std::size_t end = value_end(text, pos);
        elements.push_back({pos, end - pos});
        pos = skip_space(text, end);
        if (text[pos] == ',') pos = skip_space(text, pos + 1);
    }
    return elements;
}

JsonMemberCursor::JsonMemberCursor(std::string_view value) : m_text(value) {
    m_pos = !value.empty() && value.front() == '{' ? skip_space(value, 1) : value.size();
}

std::optional<JsonMember> JsonMemberCursor::next() {
    if (m_pos >= m_text.size() || m_text[m_pos] == '}') return std::nullopt;
    const std::size_t key_end = string_end(m_text, m_pos);
    const std::string_view key = m_text.substr(m_pos, key_end - m_pos);
    const std::size_t value_start = skip_space(m_text, skip_space(m_text, key_end) + 1);
    const std::size_t end = value_end(m_text, value_start);
    m_pos = skip_space(m_text, end);
    if (m_pos < m_text.size() && m_text[m_pos] == ',') m_pos = skip_space(m_text, m_pos + 1);
    return JsonMember{key, m_text.substr(value_start, end - value_start)};
}

void json_object_members(std::string_view value, std::vector<JsonMember>& out) {
    out.clear();
    JsonMemberCursor cursor(value);
    while (auto member = cursor.next()) out.push_back(*member);
}

std::string json_string_text(std::string_view quoted) {
    std::string text;
    decode_string(text, quoted);
    return text;
}

bool json_string_equals(std::string_view quoted, std::string_view text) {
    if (!has_escape(quoted)) return quoted.substr(1, quoted.size() - 2) == text;
    return json_string_text(quoted) == text;
}

std::optional<std::int64_t> json_int64(std::string_view value) {
    if (value.empty() || !(value.front() == '-' || (value.front() >= '0' && value.front() <= '9')))
        return std::nullopt;
    if (value.find_first_of(".eE") != std::string_view::npos) return std::nullopt;
    std::int64_t number = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return number;
}

void append_compact_json(std::string& out, std::string_view value) {
    switch (value.front()) {
        case '"':
            append_string(out, value);
            break;
        case '{':
            append_object(out, value);
            break;
        case '[':
            append_array(out, value);
            break;
        case 't':
        case 'f':
        case 'n':
            out.append(value);
            break;
        default:
            append_number(out, value);
    }
}

}  // namespace quarn
