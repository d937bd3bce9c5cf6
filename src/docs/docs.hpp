// `quarn docs`: a fixed machine-readable summary of the command line for
// scripts and agents. It is literal data, not read from the parser's tree, so
// `quarn --json docs` costs no more than starting the program.
#pragma once

#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// The summary object: cli, openapi, exitCodes, commands, appToml.
json cli_docs();

// Prints the summary (indented in text mode, the envelope with --json);
// `full` adds the long help of the whole command line in text mode.

}  // namespace quarn
