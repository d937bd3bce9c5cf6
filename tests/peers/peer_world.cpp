#include "peers/peer_world.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace quarn::test {

namespace {

std::string require_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(name) +
                                 " is not set: run the peer tests through tests/peers/run.sh");
    }
    return value;
}

std::string query_of(const std::string& target) {
    const std::size_t q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// Built on first use, kept for the process: the registries' token realm is a
// fixed port, so one platform serves every test.
std::unique_ptr<PeerWorld>& world_slot() {
    static std::unique_ptr<PeerWorld> world;
    return world;
}

}  // namespace

PeerWorld::PeerWorld()
    : registry{require_env("PEER_REGISTRY"), require_env("PEER_REGISTRY_LOG")},
      relative_registry{require_env("PEER_REGISTRY_RELATIVE"),
                        require_env("PEER_REGISTRY_RELATIVE_LOG")},
      ca(require_env("PEER_CA")),
      issuer(require_env("PEER_TOKEN_KEY")),
      tokens(issuer),
      platform(std::stoi(require_env("PEER_PLATFORM_PORT"))) {
    tokens.accept_api_token(k_peer_api_token);
    platform.on("GET", "/v1/registry/token", [this](const RecordedRequest& request) {
        const TokenAnswer answer =
            tokens.answer(request.header("authorization"), query_of(request.target));
        return Reply::text(answer.status, answer.body);
    });
}

PeerWorld& peers() {
    auto& world = world_slot();
    if (!world) world = std::make_unique<PeerWorld>();
    return *world;
}

std::size_t log_mark(const RegistryPeer& peer) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(peer.access_log, ec);
    return ec ? 0 : static_cast<std::size_t>(size);
}

std::vector<std::string> requests_since(const RegistryPeer& peer, std::size_t mark) {
    std::ifstream in(peer.access_log, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(mark));
    // 127.0.0.1 - - [date] "PUT /v2/p/a/manifests/v1 HTTP/1.1" 201 0 "" "agent"
    const std::regex k_line(R"re("([A-Z]+) (\S+) HTTP/[0-9.]+" ([0-9]{3}) )re");
    std::vector<std::string> requests;
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, k_line)) continue;
        if (m[2] == "/v2/") continue;
        requests.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
    }
    return requests;
}

}  // namespace quarn::test
