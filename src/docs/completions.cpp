/*
 * Ties each CompletionShell to the name the result reports, the generator that builds its script
 * from the grammar, and the text compiled in for it. generate_completion_script runs the generator
 * now, while run_completions only prints the compiled-in copy, so starting the command costs no
 * walk over the grammar. The table is searched linearly, which is enough for its five rows.
 */
#include "docs/completions.hpp"

#include <array>
#include <cstdio>
#include <string_view>

#include "docs/completion_tree.hpp"
#include "docs/reference_texts.hpp"

namespace quarn {

namespace {

using ScriptWriter = std::string (*)(const std::vector<CompletionNode>&);

struct ShellRow {
    CompletionShell shell;
    std::string_view name;  // as the result reports it
    ScriptWriter write;
    ReferenceText compiled_in;
};

// The compiled_in column is what the command prints, and the write column is what the generators
// make now.
constexpr std::array<ShellRow, 5> k_shells = {{
    {CompletionShell::Bash, "Bash", bash_completion_script, ReferenceText::bash},
    {CompletionShell::Elvish, "Elvish", elvish_completion_script, ReferenceText::elvish},
    {CompletionShell::Fish, "Fish", fish_completion_script, ReferenceText::fish},
    {CompletionShell::PowerShell, "PowerShell", powershell_completion_script,
     ReferenceText::powershell},
    {CompletionShell::Zsh, "Zsh", zsh_completion_script, ReferenceText::zsh},
}};

const ShellRow& row_of(CompletionShell shell) {
    for (const ShellRow& row : k_shells) {
        if (row.shell == shell) return row;
    }
    // The Bash row is returned only for a value that matches no row.
    return k_shells.front();  // every enumerator has a row
}

}  // namespace

std::string generate_completion_script(CompletionShell shell) {
    return row_of(shell).write(completion_nodes(quarn_grammar()));
}

Result<Unit> run_completions(const Cli&, const Completions& completions, const RunCtx& ctx) {
    const CompletionShell shell = completions.shell;
    const std::string_view script = reference_text(row_of(shell).compiled_in);
    // The script's bytes go out exactly as stored, with no line break added, and the result is
    // emitted after them.
    std::fwrite(script.data(), 1, script.size(), stdout);
    emit_result(ctx, {{"shell", row_of(shell).name}});
    return ok_unit;
}

}  // namespace quarn
