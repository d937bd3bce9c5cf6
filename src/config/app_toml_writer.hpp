// Renders an `AppToml` as app.toml text: top-level keys, then one section
// per table in the model's order. Every text is written as a basic string
// with TOML escapes, so whatever a name holds, the file reads back to it.
#pragma once

#include <string>

#include "config/app_toml.hpp"

namespace quarn {

std::string render_app_toml(const AppToml& model);

}  // namespace quarn
