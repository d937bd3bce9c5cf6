// The fuzz build's HTTP transport: instead of libcurl, HttpClient::send hands
// out answers queued by the target, in order, and records every request it
// was given. When the queue runs dry every further request fails as a refused
// connection does, so any loop of requests ends with the input.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/http_client.hpp"

namespace quarn::fuzz {

struct ScriptedAnswer {
    // No response: the request fails with `fault` (no answer, or an answer
    // whose body was past the limit).
    std::optional<HttpResponse> response;
    HttpFailure fault{.message = "Connection refused"};
};

// Replaces the queued answers and forgets the requests seen so far.
void script_answers(std::vector<ScriptedAnswer> answers);

// Every request sent since the last script_answers, in order.
const std::vector<HttpRequest>& sent_requests();

}  // namespace quarn::fuzz
