// The two places the upgrade reads from, neither of them the platform API and
// neither sent the login: the version endpoint, and the published build with
// its SHA-256 checksum file. A build is handed out only after its digest
// matched the published one, so nothing unchecked can reach the disk.
#pragma once

#include <string>
#include <string_view>

#include "api/http_client.hpp"
#include "output/result.hpp"

namespace quarn {

// GET "{cli_base}/version": the trimmed body, which must parse as a version.
Result<std::string, std::string> fetch_latest_version(std::string_view cli_base);

// The checksum file first, then the build; the build's bytes when their
// SHA-256 is the published one.
Result<std::string, std::string> download_verified(std::string_view pkg_base,
                                                   std::string_view version,
                                                   std::string_view asset);

// One GET of up to 300 seconds; any status outside 2xx is a failure.
Result<HttpResponse, std::string> http_get_ok(HttpClient& client, const std::string& url);

}  // namespace quarn
