// The parts of the HTTP seam that are plain data about an answer, kept apart
// from the libcurl transport in http_client.cpp so that a build can swap the
// transport alone (the fuzz targets answer requests from their input).
#include <cstdlib>

#include "api/http_client.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

struct ReasonPhrase {
    long status;
    const char* phrase;
};

// status_display searches this table in order; a status not listed gets a generic label.
constexpr ReasonPhrase k_reason_phrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// A positive integer from a variable that only tests set.
std::optional<long long> test_setting(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr) return std::nullopt;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // The whole text must be a decimal number above zero: "250" gives 250, while "", "12ms", "0"
    // and "-5" give nothing and the default stays.
    if (end == text || *end != '\0' || value <= 0) return std::nullopt;
    return value;
}

}  // namespace

// The first header whose name matches, ignoring ASCII case, wins; later duplicates are never seen.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equals_ignoring_ascii_case(key, name)) return value;
    return std::nullopt;
}

HttpClientOptions standard_client_options(std::uint64_t max_body_bytes) {
    HttpClientOptions options;
    options.max_body_bytes = max_body_bytes;
    // The test variables override the timeout and the body cap only when they hold a valid
    // positive number.
    if (const auto ms = test_setting("QUARN_TEST_HTTP_TIMEOUT_MS"))
        options.timeout = std::chrono::milliseconds(*ms);
    if (const auto bytes = test_setting("QUARN_TEST_HTTP_BODY_CAP"))
        options.max_body_bytes = static_cast<std::uint64_t>(*bytes);
    return options;
}

// The status is kept so the caller still learns what the server answered even though the body was
// refused.
HttpFailure body_too_large(std::uint64_t max_body_bytes, long status) {
    return HttpFailure{
        .kind = HttpFailureKind::body_too_large,
        .message = "the answer's body is larger than " + std::to_string(max_body_bytes) + " bytes",
        .status = status};
}

// Example: 404 gives "404 Not Found" and 299 gives "299 <unknown status code>".
std::string status_display(long status) {
    for (const auto& entry : k_reason_phrases)
        if (entry.status == status) return std::to_string(status) + " " + entry.phrase;
    return std::to_string(status) + " <unknown status code>";
}

}  // namespace quarn
