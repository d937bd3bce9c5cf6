// `domains`: the custom host names of one app. The platform keeps them under
// the app's path and judges their DNS and certificates; the client lists,
// adds, removes and checks them, and only shows what the platform reports.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// The first element of a domains list that is an object whose `hostname` text
// equals `host` byte for byte; null when none does or `list` is no array.
const json* find_domain(const json& list, std::string_view host);

// The `id` of a domain object, when it is a text that is not empty.
std::optional<std::string> id_string(const json& domain);

}  // namespace quarn
