#include "api/json_walk.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "api/json_read.hpp"
#include "output/output.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

unsigned hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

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
            end = json_value_end(text, pos);
            append_compact_json(m_buffer, text.substr(pos, end - pos));
        }
        if (m_buffer.size() >= k_piece_bytes) flush();
        return end;
    }

    std::size_t write_array(std::string_view text, std::size_t pos) {
        m_buffer.push_back('[');
        pos = skip_json_space(text, pos + 1);
        for (bool first = true; pos < text.size() && text[pos] != ']'; first = false) {
            if (stopped()) return text.size();
            if (!first) m_buffer.push_back(',');
            pos = skip_json_space(text, write_at(text, pos));
            if (pos < text.size() && text[pos] == ',') pos = skip_json_space(text, pos + 1);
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
            write_at(object, skip_json_space(object, skip_json_space(object, key_end) + 1));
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
    // The reader's own check keeps each string and number whole (twice over
    // when it describes a fault in one), which for an answer of one long
    // text would cost several times the answer: the check in place keeps
    // nothing.
    auto checked = check_json_array_in_place(text);
    if (!checked && checked.error().too_deep) return Err{json_too_deep_description()};
    if (!checked) {
        return Err{"JSON syntax error at byte " + std::to_string(checked.error().offset + 1)};
    }
    return CheckedJson{text};
}

std::string_view json_root(CheckedJson checked) {
    std::string_view text = checked.text;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::size_t start = skip_json_space(text, 0);
    return text.substr(start, json_value_end(text, start) - start);
}

JsonStringPieces::JsonStringPieces(std::string_view quoted)
    : m_body(quoted.substr(1, quoted.size() - 2)) {}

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
        if (json_string_equals(member->key, name)) found = member->value;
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
