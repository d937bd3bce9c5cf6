// Reading the commands' help out of the table quarn_docgen compiles in.
#include "docs/reference_texts.hpp"

namespace quarn {

namespace {

// Slices are offsets into the table's one byte buffer; substr clamps a size that runs past the
// end.
std::string_view slice_of(std::string_view bytes, help_layout::Slice slice) {
    return bytes.substr(slice.at, slice.size);
}

// A long form of size zero means the entry has none, so the short form stands in.
std::string_view form_of(std::string_view bytes, const help_layout::Entry& entry, bool long_form) {
    if (long_form && entry.long_form.size != 0) return slice_of(bytes, entry.long_form);
    return slice_of(bytes, entry.short_form);
}

}  // namespace

// An empty path asks for the program's own long help, which is a reference text and not a table
// entry. Any other path needs an exact match in a linear search, and an unknown path gives
// nullopt.
std::optional<std::string_view> command_help_text(std::string_view path, bool long_form) {
    if (path.empty()) return reference_text(ReferenceText::long_help);
    const help_layout::Table table = help_layout::compiled_table();
    for (const auto& entry : table.entries) {
        if (slice_of(table.bytes, entry.path) == path) {
            return form_of(table.bytes, entry, long_form);
        }
    }
    return std::nullopt;
}

// Copies each entry out in table order, with the long form already falling back to the short one.
std::vector<CommandHelp> compiled_command_helps() {
    const help_layout::Table table = help_layout::compiled_table();
    std::vector<CommandHelp> helps;
    for (const auto& entry : table.entries) {
        helps.push_back({std::string(slice_of(table.bytes, entry.path)),
                         std::string(form_of(table.bytes, entry, false)),
                         std::string(form_of(table.bytes, entry, true))});
    }
    return helps;
}

}  // namespace quarn
