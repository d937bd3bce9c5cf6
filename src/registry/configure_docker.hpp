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
#include <vector>

#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// config.json as read. The JSON library would write 1.10 back as 1.1, -0 as
// 0 and an integer past 64 bits in exponent form, and would not read 1e400
// at all; so every number in `document` is an index into `number_texts`, the
// text it had in the file, and is written back as that text. A number that
// indexes nothing is written as the library writes it.
struct DockerConfig {
    json document = json::object();
    std::vector<std::string> number_texts;
};

// The steps, apart for tests.
Result<DockerConfig> read_docker_config(const std::filesystem::path& path);
void set_cred_helper(json& document, const std::string& registry);
// Two-space indentation, the keys of every object in ascending byte order,
// each number as it was read, no line feed at the end.
std::string docker_config_text(const DockerConfig& config);
Result<Unit> write_docker_config(const std::filesystem::path& path, const DockerConfig& config);
// Replaces whatever is at the shim path with a fresh link; returns its path or
// the reason it could not be made.
Result<std::filesystem::path, std::string> create_shim(const std::filesystem::path& executable);

}  // namespace quarn
