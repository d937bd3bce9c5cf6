// The Docker credential-helper protocol, answered with the platform login.
#pragma once

#include <string_view>

namespace quarn {

// Runs one verb ("get", "store", "erase", "list") on standard input and
// output and returns the process's exit code. Prints only the protocol.
int run_credential_helper(std::string_view verb);

}  // namespace quarn
