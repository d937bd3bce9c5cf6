// `configure-docker`: points the container tool's credHelpers entry for the
// registry at our helper, and links docker-credential-quarn beside the
// executable so the tool finds the helper on the program's own PATH entry.
//
// config.json belongs to the user and may hold other tools' settings and
// secrets, so it is changed only when it could be read as a JSON object, and
// is replaced in one rename (keeping its mode and owner): a crash leaves the
// old file or the new one, never half of either.
#pragma once

#include <filesystem>
#include <string>

#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// The steps, apart for tests.
Result<json> read_docker_config(const std::filesystem::path& path);
void set_cred_helper(json& config, const std::string& registry);
Result<Unit> write_docker_config(const std::filesystem::path& path, const json& config);
// Replaces whatever is at the shim path with a fresh link; returns its path or
// the reason it could not be made.
Result<std::filesystem::path, std::string> create_shim(const std::filesystem::path& executable);

}  // namespace quarn
