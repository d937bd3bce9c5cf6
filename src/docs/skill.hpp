// `quarn skill`: prints the bundled agent skill, or installs it as SKILL.md
// into Claude Code's skills folder. The document is compiled in
// (skill_text.cpp), so a reinstall after an upgrade brings it up to date.
#pragma once

#include <string_view>

#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// The whole document as stored, ending with a line break.
extern const std::string_view k_skill_md;

// The document without its trailing white space.
std::string_view skill_text();

}  // namespace quarn
