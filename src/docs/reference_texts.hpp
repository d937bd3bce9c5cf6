// Texts that depend only on the compiled-in grammar and documents: the five
// completion scripts, the long help of the whole command line and the help of
// every command below it, the `docs` summary (indented, and compact for
// `--json docs`), the agent skill and the schema of a log row. Making them
// takes a walk over the whole grammar (and, for the help, the parser's tree),
// which would cost more than the rest of the command; so they are made at
// build time by `quarn_docgen` (docgen_main.cpp) with the same generators and
// compiled in. A unit test keeps the compiled-in texts equal to what the
// generators write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

enum class ReferenceText {
    bash,
    elvish,
    fish,
    powershell,
    zsh,
    long_help,
    docs,
    docs_json,
    skill,
    log_row_schema,
};

inline constexpr std::array<ReferenceText, 10> k_reference_texts_in_order = {
    ReferenceText::bash,           ReferenceText::elvish,    ReferenceText::fish,
    ReferenceText::powershell,     ReferenceText::zsh,       ReferenceText::long_help,
    ReferenceText::docs,           ReferenceText::docs_json, ReferenceText::skill,
    ReferenceText::log_row_schema,
};

static_assert([] {
    for (std::size_t i = 0; i < k_reference_texts_in_order.size(); ++i) {
        if (static_cast<std::size_t>(k_reference_texts_in_order[i]) != i) return false;
    }
    return true;
}());

// The compiled-in text.
std::string_view reference_text(ReferenceText which);

// The text as the generators make it now, from the grammar and documents.
std::string generate_reference_text(ReferenceText which);

// The help one command prints under the program's own name: the short form
// (`-h`) or the long one (`--help`, with the command's long about). A command
// is named by its path below the root, its names joined by spaces
// ("secrets set"); the root's help, in either form, is the long help above.
// None for a path the grammar does not have.
std::optional<std::string_view> command_help_text(std::string_view path, bool long_form);

struct CommandHelp {
    std::string path;
    std::string short_form;
    std::string long_form;

    bool operator==(const CommandHelp&) const = default;
};

// Every command's help below the root, in the order of the grammar: as the
// parser prints it now, and as compiled in.
std::vector<CommandHelp> generate_command_helps();
std::vector<CommandHelp> compiled_command_helps();

// How quarn_docgen lays the commands' help out in the compiled-in source:
// one array of bytes and offsets into it, so that the table needs no
// relocation when the program starts. A long form left empty is the short
// one (most commands have no long about).
namespace help_layout {
struct Slice {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
};
struct Entry {
    Slice path;
    Slice short_form;
    Slice long_form;
};
struct Table {
    std::string_view bytes;
    std::span<const Entry> entries;
};
Table compiled_table();
}  // namespace help_layout

}  // namespace quarn
