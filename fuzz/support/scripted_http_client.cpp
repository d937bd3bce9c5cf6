// Takes the place of http_client.cpp (the libcurl transport) in the fuzz
// build's core library; see scripted_http.hpp.
#include <deque>

#include "api/http_client.hpp"
#include "support/scripted_http.hpp"

namespace quarn {

namespace {

struct Script {
    std::deque<fuzz::ScriptedAnswer> answers;
    std::vector<HttpRequest> requests;
};

// libFuzzer calls the target over and over in one process: the script is
// process state by nature.
Script& script() {
    static Script the_script;
    return the_script;
}

}  // namespace

namespace fuzz {

void script_answers(std::vector<ScriptedAnswer> answers) {
    script().answers.assign(std::make_move_iterator(answers.begin()),
                            std::make_move_iterator(answers.end()));
    script().requests.clear();
}

const std::vector<HttpRequest>& sent_requests() { return script().requests; }

}  // namespace fuzz

struct HttpClient::Impl {};

HttpClient::HttpClient(HttpClientOptions) : m_impl(std::make_unique<Impl>()) {}

HttpClient::~HttpClient() = default;

Result<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request) {
    Script& s = script();
    s.requests.push_back(request);
    if (s.answers.empty()) return Err{HttpFailure{.message = "Connection refused"}};
    fuzz::ScriptedAnswer answer = std::move(s.answers.front());
    s.answers.pop_front();
    if (!answer.response) return Err{std::move(answer.fault)};
    return *std::move(answer.response);
}

}  // namespace quarn
