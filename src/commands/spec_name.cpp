/*
 * Lookup of platform entries by name: find_by_spec_name starts an iterator at an array's front for
 * next_with_spec_name, which a caller may resume after stepping past a match to find later entries
 * of the same name.
 */
#include "commands/spec_name.hpp"

#include "api/json_read.hpp"

namespace quarn {

const json* next_with_spec_name(json::const_iterator& it, json::const_iterator end,
                                std::string_view name) {
    for (; it != end; ++it) {
        if (read_text(*it, "/spec/name") == name) return &*it;
    }
    return nullptr;
}

const json* find_by_spec_name(const json& value, std::string_view name) {
    // An object's members are not searched as entries.
    if (!value.is_array()) return nullptr;
    auto it = value.cbegin();
    return next_with_spec_name(it, value.cend(), name);
}

Result<std::string> entry_id(const json& entry, std::string_view kind, std::string_view name) {
    auto id = read_id(entry, "/metadata/id");
    if (!id) {
        return Err{make_error(ErrorKind::failure, "the platform's entry for " + std::string(kind) +
                                                      " '" + std::string(name) + "' has no id")};
    }
    return *std::move(id);
}

}  // namespace quarn
