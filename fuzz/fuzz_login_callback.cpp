// What the browser sends to the login's callback listener: the request line's
// query and its form decoding, and the reply built from it.
//
// Promises checked: every decoded value is valid UTF-8; the reply is one
// complete HTTP answer whose Content-Length is the length of its page, and it
// carries nothing of the request's values.
#include <string>

#include "api/login.hpp"
#include "support/fuzz_support.hpp"
#include "util/text.hpp"

namespace {

using quarn::fuzz::check;

void check_text(const std::optional<std::string>& value, std::string_view what) {
    if (value) check(quarn::is_valid_utf8(*value), what, *value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    check(quarn::is_valid_utf8(quarn::form_decode(received)), "form decoding left invalid UTF-8");

    const quarn::CallbackQuery query = quarn::parse_callback_request(received);
    check_text(query.token, "a token that is not UTF-8");
    check_text(query.error, "an error that is not UTF-8");
    check_text(query.refresh, "a refresh token that is not UTF-8");
    check_text(query.account, "an account that is not UTF-8");

    const std::string reply = quarn::callback_reply(query);
    const auto head_end = reply.find("\r\n\r\n");
    check(reply.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 && head_end != std::string::npos,
          "the reply is not an HTTP answer", reply);
    const std::string page = reply.substr(head_end + 4);
    check(reply.find("Content-Length: " + std::to_string(page.size()) + "\r\n") < head_end,
          "the reply's Content-Length is not its page's length", reply);
    // The reply depends on which members came, never on what they hold.
    quarn::CallbackQuery shape;
    if (query.token) shape.token = "";
    if (query.error) shape.error = "";
    check(reply == quarn::callback_reply(shape), "the reply carries something of the request",
          reply);
    return 0;
}
