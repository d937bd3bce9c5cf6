// `projects list` shows every project the account can see across its
// organisations; `projects use` saves the default project on this machine
// and needs neither a login nor the network.
#pragma once

#include <optional>
#include <string>

#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// The `/metadata/id` text of a resource, when it has one.
std::optional<std::string> metadata_id(const json& value);

}  // namespace quarn
