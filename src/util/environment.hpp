// The environment a child process starts with.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// This process's environment ("NAME=value" entries, in their order) less the
// named variables: a program started for the user has no business with the
// secrets this process was given.
std::vector<std::string> environment_without(std::initializer_list<std::string_view> names);

}  // namespace quarn
