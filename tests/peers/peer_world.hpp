// What every peer test shares: the two registries started by
// scripts/peers.sh (found through the PEER_* variables that tests/peers/run.sh
// exports) and the fake platform, served by this process on the port the
// registries name as their token realm, minting registry tokens they trust.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_platform/fake_platform.hpp"
#include "fake_platform/registry_tokens.hpp"

namespace quarn::test {

struct RegistryPeer {
    std::string host;  // "127.0.0.1:PORT"
    std::filesystem::path access_log;
};

class PeerWorld {
public:
    PeerWorld();

    RegistryPeer registry;           // absolute upload Locations
    RegistryPeer relative_registry;  // relative upload Locations
    std::filesystem::path ca;

    RegistryTokenIssuer issuer;
    RegistryTokenService tokens;
    FakePlatform platform;
};

// Set up once for the whole binary; fails the run when the peers are absent.
PeerWorld& peers();

inline constexpr const char* k_peer_api_token = "test-api-token";

// Lines the registry logged for requests since `mark` (a byte offset that
// `log_mark` returned): `METHOD PATH?QUERY STATUS`, health checks left out.
std::size_t log_mark(const RegistryPeer& peer);
std::vector<std::string> requests_since(const RegistryPeer& peer, std::size_t mark);

}  // namespace quarn::test
