// `quarn completions SHELL`: prints a completion script made from our own
// grammar declaration (see completion_tree.hpp).
#pragma once

#include <string>

#include "cli/records.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// The script as the grammar makes it; the command prints the one compiled in
// (docs/reference_texts.hpp).
std::string generate_completion_script(CompletionShell shell);

// The script on standard output; with --json the envelope follows it.

}  // namespace quarn
