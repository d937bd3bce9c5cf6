#include "api/json_read.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

namespace quarn {

namespace {

std::optional<std::int64_t> as_int64(const json* member) {
    if (!member) return std::nullopt;
    if (member->is_number_unsigned()) {
        auto number = member->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (member->is_number_integer()) return member->get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::string> as_text(const json* member) {
    if (!member || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
}

const json* child(const json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// Unescapes one reference token of a JSON Pointer ("~1" is "/", "~0" is "~").
std::string unescape_token(std::string_view token) {
    std::string out;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] == '~' && i + 1 < token.size() &&
            (token[i + 1] == '0' || token[i + 1] == '1')) {
            out.push_back(token[i + 1] == '0' ? '~' : '/');
            ++i;
        } else {
            out.push_back(token[i]);
        }
    }
    return out;
}

const json* step_into(const json& node, const std::string& token) {
    if (node.is_object()) {
        auto it = node.find(token);
        return it == node.end() ? nullptr : &*it;
    }
    if (node.is_array()) {
        if (token.empty() || token.find_first_not_of("0123456789") != std::string::npos)
            return nullptr;
        if (token.size() > 1 && token[0] == '0') return nullptr;
        std::size_t index = 0;
        for (char c : token) {
            if (index > node.size()) return nullptr;
            index = index * 10 + static_cast<std::size_t>(c - '0');
        }
        return index < node.size() ? &node[index] : nullptr;
    }
    return nullptr;
}

// Frees a value from its leaves up without allocating anything. The JSON
// library's own destructor first moves every child of a container into a new
// vector, which fails when the memory has just run out: a bad_alloc in the
// middle of a parse would then end the process instead of reaching the
// command's error report. The depth is bounded by k_max_json_depth.
void dismantle(json& value) noexcept {
    if (value.is_array()) {
        auto& items = value.get_ref<json::array_t&>();
        while (!items.empty()) {
            dismantle(items.back());
            items.pop_back();
        }
    } else if (value.is_object()) {
        auto& members = value.get_ref<json::object_t&>();
        while (!members.empty()) {
            const auto last = std::prev(members.end());
            dismantle(last->second);
            members.erase(last);
        }
    }
}

enum class Duplicates { last_wins, refused };

// What the allocator really gives for a request of `size` bytes: glibc adds
// 8 bytes of its own, rounds up to 16 and gives 32 at least.
constexpr std::size_t allocation_bytes(std::size_t size) {
    return std::max<std::size_t>(32, (size + 8 + 15) / 16 * 16);
}

// The text of a string (a value or a key) of that capacity beyond what the
// string object keeps inline.
std::size_t heap_text_bytes(std::size_t capacity) {
    constexpr std::size_t k_inline_chars = 15;
    return capacity > k_inline_chars ? allocation_bytes(capacity + 1) : 0;
}

// An object member is a node of the library's std::map: the tree's links
// beside the key and the value.
constexpr std::size_t k_member_node_bytes =
    allocation_bytes(4 * sizeof(void*) + sizeof(std::pair<const std::string, json>));

// Builds the document as the library's own reader does (a repeated member
// keeps its last value), remembering the first duplicate member when asked,
// and keeps the value where a failure can take it apart (see dismantle).
// Each value is charged what it costs in the tree before it is built: its
// object, list or text, its slot in a list (as the list grows) or its member.
class DocumentBuilder {
public:
    DocumentBuilder(Duplicates duplicates, std::size_t max_tree_bytes)
        : m_duplicates(duplicates), m_max_tree_bytes(max_tree_bytes) {}
    DocumentBuilder(const DocumentBuilder&) = delete;
    DocumentBuilder& operator=(const DocumentBuilder&) = delete;
    ~DocumentBuilder() { dismantle(m_root); }

    bool null() { return add(nullptr, 0); }
    bool boolean(bool value) { return add(value, 0); }
    bool number_integer(json::number_integer_t value) { return add(value, 0); }
    bool number_unsigned(json::number_unsigned_t value) { return add(value, 0); }
    bool number_float(json::number_float_t value, const std::string&) { return add(value, 0); }
    bool string(json::string_t& value) {
        const std::size_t cost =
            allocation_bytes(sizeof(json::string_t)) + heap_text_bytes(value.capacity());
        return add(std::move(value), cost);
    }
    bool binary(json::binary_t& value) {
        const std::size_t cost =
            allocation_bytes(sizeof(json::binary_t)) + allocation_bytes(value.capacity());
        return add(std::move(value), cost);
    }
    bool start_object(std::size_t) {
        return open(json::object(), allocation_bytes(sizeof(json::object_t)));
    }
    bool start_array(std::size_t) {
        return open(json::array(), allocation_bytes(sizeof(json::array_t)));
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(json::string_t& name) {
        auto& members = m_open.back()->get_ref<json::object_t&>();
        const auto found = members.find(name);
        if (found != members.end()) {
            if (m_duplicates == Duplicates::refused && !m_duplicate) m_duplicate = name;
            m_member = &found->second;
            return true;
        }
        // The map keeps a copy of the key, as long as the key itself.
        if (!charge(k_member_node_bytes + heap_text_bytes(name.size()))) return false;
        m_member = &members.emplace(name, json()).first->second;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const json::exception& error) {
        m_error = json_fault_description(error);
        return false;
    }

    Result<json, std::string> take() {
        if (m_error) return Err{std::move(*m_error)};
        if (m_duplicate) return Err{"duplicate field `" + *m_duplicate + "`"};
        return std::move(m_root);
    }

private:
    // Where the value went: the root, the end of the open array, or the
    // member named by the last key.
    json& place(json value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return m_root;
        }
        json& container = *m_open.back();
        if (container.is_array()) {
            auto& items = container.get_ref<json::array_t&>();
            items.push_back(std::move(value));
            return items.back();
        }
        *m_member = std::move(value);
        return *m_member;
    }
    bool add(json value, std::size_t cost) {
        if (!charge(cost + slot_bytes())) return false;
        place(std::move(value));
        return true;
    }
    // One level deeper than k_max_json_depth stops the parse here, before
    // anything is built that a recursive copy or print could not bear.
    bool open(json container, std::size_t cost) {
        if (m_open.size() == static_cast<std::size_t>(k_max_json_depth)) {
            m_error = json_too_deep_description();
            return false;
        }
        if (!charge(cost + slot_bytes())) return false;
        m_open.push_back(&place(std::move(container)));
        return true;
    }
    // A value in a list takes a slot of it; a full list doubles its slots.
    std::size_t slot_bytes() const {
        if (m_open.empty() || !m_open.back()->is_array()) return 0;
        const auto& items = m_open.back()->get_ref<const json::array_t&>();
        if (items.size() < items.capacity()) return 0;
        return std::max<std::size_t>(items.capacity(), 1) * sizeof(json);
    }
    // The value past the budget stops the parse before it is built.
    bool charge(std::size_t bytes) {
        if (bytes > m_max_tree_bytes - m_tree_bytes) {
            m_error = json_too_large_description();
            return false;
        }
        m_tree_bytes += bytes;
        return true;
    }
    bool close() {
        m_open.pop_back();
        return true;
    }

    Duplicates m_duplicates;
    std::size_t m_max_tree_bytes;
    std::size_t m_tree_bytes = 0;
    json m_root;
    std::vector<json*> m_open;  // the containers not yet closed, innermost last
    json* m_member = nullptr;   // where the value of the last key goes
    std::optional<std::string> m_duplicate;
    std::optional<std::string> m_error;
};

Result<json, std::string> parse_document(std::string_view text, Duplicates duplicates) {
    DocumentBuilder builder(duplicates, k_max_json_tree_bytes);
    json::sax_parse(text.begin(), text.end(), &builder);
    return builder.take();
}

}  // namespace

const json* find_member(const json& value, std::string_view pointer) {
    const json* node = &value;
    if (pointer.empty()) return node;
    if (pointer.front() != '/') return nullptr;
    pointer.remove_prefix(1);
    while (node) {
        auto slash = pointer.find('/');
        node = step_into(*node, unescape_token(pointer.substr(0, slash)));
        if (slash == std::string_view::npos) break;
        pointer.remove_prefix(slash + 1);
    }
    return node;
}

Result<json, std::string> parse_json(std::string_view text) {
    return parse_document(text, Duplicates::last_wins);
}

Result<json, std::string> parse_json_strict(std::string_view text) {
    return parse_document(text, Duplicates::refused);
}

// Without the text the reader was reading there: a string cut short or
// holding a raw control character may be a secret the answer carries, and the
// description is printed (a number too large is quoted whole, however many
// digits it has).
std::string json_fault_description(const json::exception& error) {
    std::string description = error.what();
    if (const auto at = description.find("; last read: '"); at != std::string::npos) {
        description.resize(at);
    } else if (const auto number = description.find("number overflow parsing '");
               number != std::string::npos) {
        description.resize(description.find(" '", number));
    }
    return description;
}

std::string json_too_large_description() {
    return "JSON whose tree would take more than " + std::to_string(k_max_json_tree_bytes) +
           " bytes of memory";
}

std::string json_too_deep_description() {
    return "JSON nested deeper than " + std::to_string(k_max_json_depth) + " levels";
}

std::optional<std::string> string_member(const json& object, const char* name) {
    return as_text(child(object, name));
}

std::optional<std::int64_t> int64_member(const json& object, const char* name) {
    return as_int64(child(object, name));
}

std::optional<std::string> read_text(const json& value, std::string_view pointer) {
    return as_text(find_member(value, pointer));
}

std::optional<std::string> read_id(const json& value, std::string_view pointer) {
    auto id = read_text(value, pointer);
    if (id && id->empty()) return std::nullopt;
    return id;
}

std::optional<std::int64_t> read_int(const json& value, std::string_view pointer) {
    return as_int64(find_member(value, pointer));
}

std::string read_text_or(const json& value, std::string_view pointer, std::string_view fallback) {
    auto text = read_text(value, pointer);
    return text ? *std::move(text) : std::string(fallback);
}

std::int64_t read_int_or(const json& value, std::string_view pointer, std::int64_t fallback) {
    return read_int(value, pointer).value_or(fallback);
}

}  // namespace quarn
