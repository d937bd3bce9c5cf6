#include "api/json_read.hpp"

#include <limits>
#include <set>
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

// Arrays and objects open at once, counted outside strings. Malformed text is
// left to the parser; only the depth is judged here, before any recursion.
bool nested_too_deep(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > k_max_json_depth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

std::string too_deep_message() {
    return "JSON nested deeper than " + std::to_string(k_max_json_depth) + " levels";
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
    if (nested_too_deep(text)) return Err{too_deep_message()};
    try {
        return json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        return Err{std::string(e.what())};
    }
}

Result<json, std::string> parse_json_strict(std::string_view text) {
    if (nested_too_deep(text)) return Err{too_deep_message()};
    std::vector<std::set<std::string>> open_objects;
    std::optional<std::string> duplicate;
    json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) open_objects.emplace_back();
        if (event == json::parse_event_t::object_end && !open_objects.empty())
            open_objects.pop_back();
        if (event == json::parse_event_t::key && !open_objects.empty() && parsed.is_string()) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (!open_objects.back().insert(key).second && !duplicate) duplicate = key;
        }
        return true;
    };
    try {
        json value = json::parse(text.begin(), text.end(), watch);
        if (duplicate) return Err{"duplicate field `" + *duplicate + "`"};
        return value;
    } catch (const json::exception& e) {
        return Err{std::string(e.what())};
    }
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
