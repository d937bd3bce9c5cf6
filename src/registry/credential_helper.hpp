// The Docker credential-helper protocol, answered when quarn is started as
// `docker-credential-quarn` or through the hidden `credential-helper`
// command. It speaks only the protocol: no envelope, no error report.
#pragma once

#include <string_view>

namespace quarn {

// Answers one verb on the standard streams and returns the exit code.
int run_credential_helper(std::string_view verb);

}  // namespace quarn
