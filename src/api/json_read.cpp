#include "api/json_read.hpp"

#include <limits>
#include <set>
#include <vector>

namespace quarn {

Result<json, std::string> parse_json_strict(std::string_view text) {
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
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::int64_t> int64_member(const json& object, const char* name) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(name);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

}  // namespace quarn
