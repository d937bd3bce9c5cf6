#include "commands/deploy_static.hpp"

namespace quarn {

Result<std::string> push_static_site(const AppToml&, const Session&, const std::string&,
                                     const RunCtx&) {
    return Err{make_error(ErrorKind::failure,
                          "deploying a static site (kind = \"static\") is not available in this "
                          "build yet")};
}

}  // namespace quarn
