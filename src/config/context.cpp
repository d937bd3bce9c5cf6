/*
 * Finds, reads and writes the saved-project file. `context_path` builds the location from HOME.
 * `load_saved_context` turns every failure along the way (no path, unreadable, invalid UTF-8, bad
 * JSON, missing member) into "nothing saved". `save_context` creates the folders and replaces the
 * file through `replace_file`.
 */
#include "config/context.hpp"

#include <system_error>

#include "api/json_read.hpp"
#include "output/output.hpp"
#include "util/atomic_file.hpp"
#include "util/file_descriptor.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace quarn {

std::optional<std::filesystem::path> context_path() {
    const auto home = utf8_env("HOME");
    if (!home) return std::nullopt;
    return std::filesystem::path(*home) / ".config" / "quarn" / "context.json";
}

std::optional<SavedContext> load_saved_context() {
    const auto path = context_path();
    if (!path) return std::nullopt;
    const auto content = read_whole_file(*path);
    if (!content || !is_valid_utf8(*content)) return std::nullopt;
    const auto document = parse_json(*content);
    if (!document) return std::nullopt;
    auto project = string_member(document.value(), "project");
    if (!project) return std::nullopt;
    return SavedContext{*std::move(project)};
}

Result<Unit> save_context(std::string_view project) {
    const auto path = context_path();
    // Unlike loading, where a missing HOME just means nothing is saved, saving cannot proceed
    // without it and reports a failure.
    if (!path) return Err{make_error(ErrorKind::failure, "HOME not set")};
    std::error_code error;
    // This does not set `error` when the folders already exist, so a repeat save goes on.
    std::filesystem::create_directories(path->parent_path(), error);
    if (error) return Err{make_error(ErrorKind::failure, os_error_text(error))};
    const json document = {{"project", std::string(project)}};
    // The text is indented by two spaces and non-ASCII is kept as is. Invalid UTF-8 in the name is
    // replaced with U+FFFD rather than throwing.
    const std::string text = document.dump(2, ' ', false, json::error_handler_t::replace);
    ReplaceOptions options;
    options.mode = 0666;
    options.keep_existing_mode = true;
    // A link (dotfile managers use them) is followed, so the file it names is
    // replaced and the link stays.
    if (auto written = replace_file(write_target(*path), text, options); !written) {
        return Err{make_error(ErrorKind::failure, written.error().message)};
    }
    return ok_unit;
}

}  // namespace quarn
