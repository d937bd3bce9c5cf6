// The two commands that change an existing app's fate: rollback asks the
// platform for a new deployment from an old snapshot, destroy deletes the app
// once the user has confirmed it. Neither waits for the platform to finish.
#pragma once

#include <string_view>

#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// "yes" in any mix of ASCII letter cases, nothing else.
bool is_yes(std::string_view text);

}  // namespace quarn
