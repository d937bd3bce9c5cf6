// Texts that depend only on the compiled-in grammar and documents: the five
// completion scripts, the long help of the whole command line, the `docs`
// summary (indented, and compact for `--json docs`) and the agent skill. Making them takes a walk
// over the whole grammar (and, for the help, the parser's whole tree), which would cost more than
// the rest of the command; so they are made at build time by `quarn_docgen` (docgen_main.cpp) with
// the same generators and compiled in. A unit test keeps the compiled-in texts equal to what the
// generators write.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace quarn {

enum class ReferenceText { bash, elvish, fish, powershell, zsh, long_help, docs, docs_json, skill };

inline constexpr std::array<ReferenceText, 9> k_reference_texts_in_order = {
    ReferenceText::bash,       ReferenceText::elvish,    ReferenceText::fish,
    ReferenceText::powershell, ReferenceText::zsh,       ReferenceText::long_help,
    ReferenceText::docs,       ReferenceText::docs_json, ReferenceText::skill,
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

}  // namespace quarn
