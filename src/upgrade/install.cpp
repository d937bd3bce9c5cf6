/*
 * Installs a downloaded build through replace_file with an exact 0755 mode and turns each failure
 * step into a message for the user. It also refreshes a regular-file helper copy in the same
 * folder and builds the error that adds a sudo or reinstall hint. Write and mode failures get
 * their own messages, while the other steps name the target instead of the temporary file.
 */
#include "upgrade/install.hpp"

#include <unistd.h>

#include <cerrno>

#include <system_error>

#include "upgrade/defaults.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace quarn {

namespace fs = std::filesystem;

Result<Unit, std::string> install_binary(const fs::path& target, std::string_view bytes) {
    // A bare file name has no folder in which to put the temporary file.
    if (target.parent_path().empty()) return Err{std::string("cannot determine install directory")};
    ReplaceOptions options;
    options.mode = 0755;
    options.exact_mode = true;
    // The process id keeps two upgrades running at the same time from sharing one temporary name.
    options.temp_name = ".quarn-upgrade-" + std::to_string(::getpid());
    auto replaced = replace_file(target, bytes, options);
    if (replaced) return ok_unit;
    const ReplaceError& error = replaced.error();
    switch (error.step) {
        case ReplaceError::Step::write:
            return Err{"could not write to " + path_text(error.temp_path) + ": " + error.message};
        case ReplaceError::Step::mode:
            return Err{"could not make the new binary executable: " + error.message};
        case ReplaceError::Step::rename:
        case ReplaceError::Step::sync_folder:
            break;
    }
    return Err{"could not install the new binary at " + path_text(target) + ": " + error.message};
}

std::optional<fs::path> refresh_credential_helper(const fs::path& executable,
                                                  std::string_view bytes) {
    const fs::path folder = executable.parent_path();
    if (folder.empty()) return std::nullopt;
    const fs::path helper = folder / std::string(k_helper_copy_name);
    std::error_code ec;
    // symlink_status does not follow a link, so a link to the executable is seen as a link and
    // skipped.
    const fs::file_status status = fs::symlink_status(helper, ec);
    if (ec || !fs::is_regular_file(status)) return std::nullopt;
    // Any failure is reported as no path rather than as an error.
    if (!install_binary(helper, bytes)) return std::nullopt;
    return helper;
}

CliError not_writable_error(const fs::path& target, const std::string& message) {
    return make_error(ErrorKind::failure,
                      message + "\n  If " + path_text(target.parent_path()) +
                          " is not writable by you, re-run with sudo or reinstall with: curl "
                          "-fsSL " +
                          std::string(k_default_cli_base) + " | sh");
}

}  // namespace quarn
