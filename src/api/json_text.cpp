// The check is the JSON reader's own parser run without building a tree, so a
// page is accepted exactly when parsing it would succeed; the walks below can
// then trust the text and stay simple: a string ends at the first quote that
// is not escaped, a container at its matching bracket.
#include "api/json_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

#include "api/json_read.hpp"
#include "output/output.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

// Accepts what the JSON reader accepts, nested at most k_max_json_depth
// deep, and remembers whether the value is an array, how many elements it
// has and, when it is not JSON, the reader's description of the fault.
class ArrayCheck final : public nlohmann::json_sax<json> {
public:
    bool is_array() const { return m_is_array; }
    std::size_t elements() const { return m_elements; }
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
    // A value begins; directly inside the outermost array it is an element.
    void begin_value() {
        if (m_is_array && m_depth == 1) ++m_elements;
        m_started = true;
    }
    bool scalar() {
        begin_value();
        return true;
    }
    bool enter(bool array) {
        if (!m_started) m_is_array = array;
        begin_value();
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
    std::size_t m_elements = 0;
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
    // A NUL byte, which the reader takes for the end of the text, ends a
    // value at the top too.
    while (pos < text.size() && !is_json_space(text[pos]) && text[pos] != ',' && text[pos] != ']' &&
           text[pos] != '}' && text[pos] != '\0')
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

// The JSON reader's grammar checked in place, keeping nothing but the depth:
// the reader itself keeps the text of every token it reads (for its messages),
// and between two strings or numbers that is all of it, so a page of `{}`,
// `[]` or `null` rows, or one long string, would cost it another body or
// two. Everything the reader accepts is accepted, with its quirks: a byte
// order mark only at the very start, a NUL byte after the value read as the
// end of the text, a number refused only when it is too large for a double.
// What this refuses the reader is asked about, for its own description.
class InPlaceCheck {
public:
    explicit InPlaceCheck(std::string_view text) : m_text(text) {}

    Result<JsonArrayShape, JsonTextFault> run() {
        if (m_text.starts_with('\xEF')) {
            if (!m_text.starts_with("\xEF\xBB\xBF")) return refused();
            m_pos = 3;
        }
        skip();
        JsonArrayShape shape;
        shape.is_array = at('[');
        if (!value(0, shape.is_array ? &shape.elements : nullptr)) return refused();
        skip();
        if (m_pos < m_text.size() && m_text[m_pos] != '\0') return refused();
        return shape;
    }

private:
    Err<JsonTextFault> refused() const { return Err{JsonTextFault{m_pos, m_too_deep}}; }
    bool at(char c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }
    bool at_digit() const {
        return m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9';
    }
    void skip() { m_pos = skip_space(m_text, m_pos); }
    void skip_digits() {
        while (at_digit()) ++m_pos;
    }

    // `elements`, when given, counts the elements of the array that starts here.
    bool value(int depth, std::size_t* elements = nullptr) {
        if (m_pos >= m_text.size()) return false;
        switch (m_text[m_pos]) {
            case '[':
                return array(depth + 1, elements);
            case '{':
                return object(depth + 1);
            case '"':
                return string();
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }

    bool array(int depth, std::size_t* elements) {
        if (depth > k_max_json_depth) return too_deep();
        ++m_pos;
        skip();
        if (at(']')) {
            ++m_pos;
            return true;
        }
        for (;;) {
            if (!value(depth)) return false;
            if (elements != nullptr) ++*elements;
            skip();
            if (at(']')) {
                ++m_pos;
                return true;
            }
            if (!at(',')) return false;
            ++m_pos;
            skip();
        }
    }

    bool object(int depth) {
        if (depth > k_max_json_depth) return too_deep();
        ++m_pos;
        skip();
        if (at('}')) {
            ++m_pos;
            return true;
        }
        for (;;) {
            if (!at('"') || !string()) return false;
            skip();
            if (!at(':')) return false;
            ++m_pos;
            skip();
            if (!value(depth)) return false;
            skip();
            if (at('}')) {
                ++m_pos;
                return true;
            }
            if (!at(',')) return false;
            ++m_pos;
            skip();
        }
    }

    bool too_deep() {
        m_too_deep = true;
        return false;
    }

    bool literal(std::string_view word) {
        if (m_text.substr(m_pos, word.size()) != word) return false;
        m_pos += word.size();
        return true;
    }

    bool number() {
        const std::size_t start = m_pos;
        if (at('-')) ++m_pos;
        if (at('0')) {
            ++m_pos;
        } else if (at_digit()) {
            skip_digits();
        } else {
            return false;
        }
        bool integer = true;
        if (at('.')) {
            integer = false;
            ++m_pos;
            if (!at_digit()) return false;
            skip_digits();
        }
        if (at('e') || at('E')) {
            integer = false;
            ++m_pos;
            if (at('+') || at('-')) ++m_pos;
            if (!at_digit()) return false;
            skip_digits();
        }
        // An integer of up to 300 digits is well within a double.
        if (integer && m_pos - start <= 300) return true;
        return finite_as_double(m_text.substr(start, m_pos - start));
    }

    // A number the reader holds as a double is refused when it overflows
    // (not when it underflows to zero).
    static bool finite_as_double(std::string_view number) {
        double value = 0;
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), value);
        if (error != std::errc::result_out_of_range) return true;
        // Out of range: too large when its first significant digit stands
        // to the left of the decimal point, once the exponent is applied.
        const std::string_view digits = number.substr(number.front() == '-' ? 1 : 0);
        const std::size_t point = std::min(digits.find_first_of(".eE"), digits.size());
        const std::size_t mantissa_end = std::min(digits.find_first_of("eE"), digits.size());
        const std::size_t first = digits.find_first_not_of("0.");
        if (first == std::string_view::npos || first >= mantissa_end) return true;  // zero
        std::int64_t place = first < point ? static_cast<std::int64_t>(point - first)
                                           : -static_cast<std::int64_t>(first - point - 1);
        if (mantissa_end < digits.size()) {
            std::string_view exponent = digits.substr(mantissa_end + 1);
            const bool negative = exponent.front() == '-';
            if (exponent.front() == '+' || exponent.front() == '-') exponent.remove_prefix(1);
            std::int64_t shift = 0;
            for (const char digit : exponent)
                shift = std::min<std::int64_t>(shift * 10 + (digit - '0'), std::int64_t{1} << 40);
            place += negative ? -shift : shift;
        }
        return place <= 0;
    }

    bool string() {
        ++m_pos;
        for (;;) {
            while (m_pos < m_text.size() && k_plain[static_cast<unsigned char>(m_text[m_pos])])
                ++m_pos;
            if (m_pos >= m_text.size()) return false;
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c == '\\') {
                if (!escape()) return false;
            } else if (c < 0x20 || !utf8_sequence()) {
                return false;
            }
        }
    }

    std::optional<unsigned> hex4(std::size_t pos) const {
        if (pos + 4 > m_text.size()) return std::nullopt;
        unsigned code = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = m_text[pos + i];
            const bool hex =
                (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            if (!hex) return std::nullopt;
            code = code * 16 + hex_value(c);
        }
        return code;
    }

    bool escape() {
        if (m_pos + 1 >= m_text.size()) return false;
        const char kind = m_text[m_pos + 1];
        if (kind != 'u') {
            m_pos += 2;
            return std::string_view("\"\\/bfnrt").find(kind) != std::string_view::npos;
        }
        const auto code = hex4(m_pos + 2);
        m_pos += 6;
        if (!code || (*code >= 0xDC00 && *code <= 0xDFFF)) return false;
        if (*code < 0xD800 || *code > 0xDBFF) return true;
        // A high surrogate is followed by a low one.
        if (m_text.substr(m_pos, 2) != "\\u") return false;
        const auto low = hex4(m_pos + 2);
        m_pos += 6;
        return low && *low >= 0xDC00 && *low <= 0xDFFF;
    }

    bool continuation(std::size_t pos, unsigned char low = 0x80, unsigned char high = 0xBF) const {
        if (pos >= m_text.size()) return false;
        const auto c = static_cast<unsigned char>(m_text[pos]);
        return c >= low && c <= high;
    }

    // Well-formed UTF-8 of two to four bytes, as the reader takes it.
    bool utf8_sequence() {
        const auto lead = static_cast<unsigned char>(m_text[m_pos]);
        std::size_t size = 0;
        bool second = false;
        if (lead >= 0xC2 && lead <= 0xDF) {
            size = 2;
            second = continuation(m_pos + 1);
        } else if (lead == 0xE0) {
            size = 3;
            second = continuation(m_pos + 1, 0xA0);
        } else if (lead == 0xED) {
            size = 3;
            second = continuation(m_pos + 1, 0x80, 0x9F);
        } else if (lead >= 0xE1 && lead <= 0xEF) {
            size = 3;
            second = continuation(m_pos + 1);
        } else if (lead == 0xF0) {
            size = 4;
            second = continuation(m_pos + 1, 0x90);
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            size = 4;
            second = continuation(m_pos + 1);
        } else if (lead == 0xF4) {
            size = 4;
            second = continuation(m_pos + 1, 0x80, 0x8F);
        }
        if (!second) return false;
        for (std::size_t i = 2; i < size; ++i)
            if (!continuation(m_pos + i)) return false;
        m_pos += size;
        return true;
    }

    // The bytes a string holds as they are: printable ASCII but the quote and
    // the backslash.
    static constexpr auto k_plain = [] {
        std::array<bool, 256> plain{};
        for (std::size_t c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
        return plain;
    }();

    std::string_view m_text;
    std::size_t m_pos = 0;
    bool m_too_deep = false;
};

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

// The key that starts at `key` in a checked object, with its quotes.
std::string_view key_at(std::string_view object, std::size_t key) {
    return object.substr(key, json_string_end(object, key) - key);
}

// The member whose key starts at `key`.
JsonMember member_at(std::string_view object, std::size_t key) {
    const std::string_view quoted = key_at(object, key);
    const std::size_t value =
        skip_json_space(object, skip_json_space(object, key + quoted.size()) + 1);
    return JsonMember{quoted, object.substr(value, json_value_end(object, value) - value)};
}

std::string_view unquoted(std::string_view quoted) { return quoted.substr(1, quoted.size() - 2); }

// Orders two checked JSON strings as their decoded texts: byte by byte, as the
// reader's tree orders its keys.
int compare_keys(std::string_view a, std::string_view b) {
    if (!has_escape(a) && !has_escape(b)) return unquoted(a).compare(unquoted(b));
    return json_string_text(a).compare(json_string_text(b));
}

void append_array(std::string& out, std::string_view array) {
    out.push_back('[');
    JsonElementCursor elements(array);
    for (bool first = true; const auto element = elements.next(); first = false) {
        if (!first) out.push_back(',');
        append_compact_json(out, *element);
    }
    out.push_back(']');
}

// Of keys written twice, the members keep the last, as the reader does.
void append_object(std::string& out, std::string_view object) {
    const SortedMembers members(object);
    out.push_back('{');
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out.push_back(',');
        append_string(out, members.key(i));
        out.push_back(':');
        append_compact_json(out, members[i].value);
    }
    out.push_back('}');
}

}  // namespace

Result<JsonArrayShape, JsonTextFault> check_json_array_in_place(std::string_view text) {
    return InPlaceCheck(text).run();
}

std::size_t skip_json_space(std::string_view text, std::size_t pos) {
    return skip_space(text, pos);
}

std::size_t json_string_end(std::string_view text, std::size_t pos) {
    return string_end(text, pos);
}

std::size_t json_value_end(std::string_view text, std::size_t pos) { return value_end(text, pos); }

Result<JsonArrayShape, std::string> check_json_array(std::string_view text) {
    if (auto shape = check_json_array_in_place(text)) return *shape;
    // Refused: the reader says why, in its own words (keeping its tokens'
    // text only for a text it refuses). Were it to accept the text after all,
    // its judgement stands.
    ArrayCheck check;
    if (!json::sax_parse(text, &check)) return Err{check.fault()};
    return JsonArrayShape{check.is_array(), check.elements()};
}

std::size_t walk_json_array(std::string_view array,
                            const std::function<void(TextSpan element)>& element) {
    // The reader skips a byte order mark at the very start.
    std::size_t pos = array.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    pos = skip_space(array, pos) + 1;
    pos = skip_space(array, pos);
    while (array[pos] != ']') {
        const std::size_t end = value_end(array, pos);
        element({pos, end - pos});
        pos = skip_space(array, end);
        if (array[pos] == ',') pos = skip_space(array, pos + 1);
    }
    return pos;
}

JsonElementCursor::JsonElementCursor(std::string_view value) : m_text(value) {
    m_pos = !value.empty() && value.front() == '[' ? skip_json_space(value, 1) : value.size();
}

std::optional<std::string_view> JsonElementCursor::next() {
    if (m_pos >= m_text.size() || m_text[m_pos] == ']') return std::nullopt;
    const std::size_t start = m_pos;
    const std::size_t end = json_value_end(m_text, start);
    m_pos = skip_json_space(m_text, end);
    if (m_pos < m_text.size() && m_text[m_pos] == ',') m_pos = skip_json_space(m_text, m_pos + 1);
    return m_text.substr(start, end - start);
}

// The keys are sorted where they stand: a stable sort keeps keys written
// twice in their order, so the last of each run is the one the reader keeps.
SortedMembers::SortedMembers(std::string_view value) {
    if (value.empty() || value.front() != '{') return;
    // Offsets of four bytes: no text the program reads whole comes near 4 GiB.
    if (value.size() > std::numeric_limits<std::uint32_t>::max()) return;
    m_object = value;
    std::size_t pos = skip_json_space(value, 1);
    while (pos < value.size() && value[pos] != '}') {
        m_keys.push_back(static_cast<std::uint32_t>(pos));
        const std::size_t start =
            skip_json_space(value, skip_json_space(value, json_string_end(value, pos)) + 1);
        pos = skip_json_space(value, json_value_end(value, start));
        if (pos < value.size() && value[pos] == ',') pos = skip_json_space(value, pos + 1);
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

Result<std::vector<TextSpan>, std::string> json_array_elements(std::string_view text) {
    auto shape = check_json_array(text);
    if (!shape) return Err{std::move(shape).error()};
    std::vector<TextSpan> elements;
    if (!shape->is_array) return elements;
    elements.reserve(shape->elements);
    walk_json_array(text, [&](TextSpan span) { elements.push_back(span); });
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
