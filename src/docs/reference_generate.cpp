// The generators behind the compiled-in reference texts. Nothing here may use
// the compiled-in texts: `quarn_docgen` links this without them.
#include "cli/grammar.hpp"
#include "cli/parse.hpp"
#include "docs/completion_tree.hpp"
#include "docs/completions.hpp"
#include "docs/docs.hpp"
#include "docs/reference_texts.hpp"
#include "docs/skill.hpp"
#include "logs/log_row.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

// The walk is depth first, parent before children. The path is pushed and popped around each
// recursion, so it is unchanged on return. The root, whose path is empty, gets no entry; its help
// is the long help text.
void add_command_helps(const CommandSpec& spec, std::vector<std::string>& path,
                       std::vector<CommandHelp>& helps) {
    if (!path.empty()) {
        // Each entry holds the path joined by spaces, then the short (-h) and the long (--help)
        // forms.
        helps.push_back({space_joined(path), generate_command_help(path, false),
                         generate_command_help(path, true)});
    }
    for (const auto& sub : spec.subcommands) {
        path.push_back(sub.name);
        add_command_helps(sub, path, helps);
        path.pop_back();
    }
}

}  // namespace

std::vector<CommandHelp> generate_command_helps() {
    std::vector<CommandHelp> helps;
    std::vector<std::string> path;
    add_command_helps(quarn_grammar(), path, helps);
    return helps;
}

// Only the completion scripts go through generate_completion_script, so all five come from the
// same grammar walk the command itself uses.
std::string generate_reference_text(ReferenceText which) {
    switch (which) {
        case ReferenceText::bash:
            return generate_completion_script(CompletionShell::Bash);
        case ReferenceText::elvish:
            return generate_completion_script(CompletionShell::Elvish);
        case ReferenceText::fish:
            return generate_completion_script(CompletionShell::Fish);
        case ReferenceText::powershell:
            return generate_completion_script(CompletionShell::PowerShell);
        case ReferenceText::zsh:
            return generate_completion_script(CompletionShell::Zsh);
        case ReferenceText::long_help:
            return generate_command_help({}, true);
        case ReferenceText::docs:
            // The output is indented by two spaces and keeps non-ASCII characters as they are;
            // invalid UTF-8 is replaced instead of throwing. docs_json is the same object in
            // compact form.
            return cli_docs().dump(2, ' ', false, json::error_handler_t::replace);
        case ReferenceText::docs_json:
            return compact_json(cli_docs());
        case ReferenceText::skill:
            return std::string(trim_unicode(k_skill_md));
        case ReferenceText::log_row_schema:
            return log_row_schema().dump(2, ' ', false, json::error_handler_t::replace);
    }
    // This is reached only for a value outside the enumerators, and it gives an empty text.
    return {};
}

}  // namespace quarn
