// The program's main: decides whether this run is the Docker credential
// helper or the command line, parses, dispatches and turns the outcome into
// the exit code. It returns that code; only src/main.cpp ends the process.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarn {

inline constexpr std::string_view k_credential_helper_name = "docker-credential-quarn";

// The last path component without its last extension; a component whose only
// '.' is its first character keeps it. An empty path, "/" or a path ending in
// ".." has none.
std::optional<std::string> file_stem(std::string_view path);

// True when the program was started under the credential helper's name
// (letter case significant). A name that is not valid UTF-8 never is.
bool is_credential_helper_name(std::string_view argv0);

int cli_main(int argc, char** argv);

}  // namespace quarn
