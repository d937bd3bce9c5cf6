// The saved default project: `context.json` under ~/.config/quarn. It is the
// last source of the project name, after --project and app.toml, so every
// way it can be unusable simply means "no saved project".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "output/result.hpp"

namespace quarn {

struct SavedContext {
    std::string project;
};

// $HOME/.config/quarn/context.json; none when HOME is unset or not UTF-8.
std::optional<std::filesystem::path> context_path();

// None when the file is missing, unreadable, larger than k_small_file_limit,
// not UTF-8, not a JSON object, or has no text member "project".
std::optional<SavedContext> load_saved_context();

// Writes {"project": ...} as three lines (no final newline), creating the
// folders as needed. The name is stored as given, unchecked.
Result<Unit> save_context(std::string_view project);

}  // namespace quarn
