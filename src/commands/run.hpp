// One-off jobs beside an app: `run` submits one and `runs` lists them. The
// client only submits and lists; a job's outcome is the platform's to judge.
#pragma once

#include <string>
#include <vector>

#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// The job's argument vector: the trailing words without the leading "--"
// separators; a later "--" is an argument like any other.
std::vector<std::string> job_argv(const std::vector<std::string>& words);

}  // namespace quarn
