#include "registry/credential_helper.hpp"

#include <cstdio>
#include <string>

namespace quarn {

namespace {
void write_all(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}
}  // namespace

int run_credential_helper(std::string_view verb) {
    if (verb == "list") {
        write_all(stdout, "{}");
        return 0;
    }
    if (verb == "store" || verb == "erase") return 0;
    if (verb == "get") {
        write_all(stderr, "docker-credential-quarn: get is not available in this build yet\n");
        return 3;
    }
    write_all(stderr, "docker-credential-quarn: unknown verb '" + std::string(verb) + "'\n");
    return 2;
}

}  // namespace quarn
