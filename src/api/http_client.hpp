// The one seam over the HTTP library. Everything that speaks HTTP (the request
// layer, login, token refresh, the registry push, the self-upgrade download)
// goes through HttpClient, so libcurl is included in exactly one .cpp file.
//
// A client owns one connection pool for its lifetime: the request layer builds
// one per call, the registry push one for all of its requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/result.hpp"

namespace quarn {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A request body read from an open file while it is sent, so that an upload
// larger than the memory the program may use is never held whole. The
// descriptor stays the caller's and must stay open for the call; it is read
// with pread from offset 0, so a transfer that starts over reads it afresh.
struct HttpFileBody {
    int fd = -1;
    std::uint64_t size = 0;  // bytes sent, and the content-length
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;  // sent as given, after the client's "accept: */*"
    std::string body;
    std::optional<HttpFileBody> body_file = std::nullopt;  // sent instead of `body` when set
};

struct HttpResponse {
    long status = 0;
    HttpHeaders headers;  // as received, in order (names as the server wrote them)
    std::string body;     // complete: a body that broke off is no response at all

    // The first header of that name, compared without regard to letter case.
    std::optional<std::string> header(std::string_view name) const;
};

// The largest answer body the program takes into memory. Nothing it reads
// comes near (the largest are pages of log rows and the executable on
// upgrade), so a body past it is a broken or hostile server's.
inline constexpr std::uint64_t k_max_body_bytes = std::uint64_t{1} << 30;

// The largest body of an answer read whole as one tree: every call of the
// request layer but the page read and the analytical reads, the login,
// pairing, refresh and registry token answers, the version check. Such a body
// may cost three times its size once bad UTF-8 is replaced, and its tree more
// (bounded by k_max_json_tree_bytes). Measured, the worst a command does with
// one (`status --json` of a list of zeros this long, its tree at that bound
// and copied once) peaks near 390 MiB, under the 512 MiB any command stays
// within. A listing of eight thousand apps of 2 KiB each fits.
inline constexpr std::uint64_t k_max_answer_bytes = std::uint64_t{16} << 20;

// The largest body of an analytical answer (the result of an SQL statement, a
// histogram of many buckets), read in place and never made a tree
// (json_walk.hpp): a million rows of a few columns fit. Its text is held to
// the same bound once bad UTF-8 is replaced; the check and the walks copy no
// value whole and keep four bytes a member of the object they are in.
// Measured, the worst answers (one text or number as long as the answer, an
// object of ten million members) peak under 270 MiB.
inline constexpr std::uint64_t k_max_text_answer_bytes = std::uint64_t{64} << 20;

struct HttpClientOptions {
    // Bounds the wait for the final answer's status line and headers (an
    // interim 1xx answer is not it), and then once more the reading of the
    // body.
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    // At most ten hops; the "authorization" header only goes to the origin
    // (scheme, host, port) of the request itself, and a hop to another origin
    // that would carry the request body is not made.
    bool follow_redirects = true;
    // An answer whose body is larger, or announced larger, is no answer.
    std::uint64_t max_body_bytes = k_max_body_bytes;
};

// Why a send gave no answer to use. A body past the size limit is told apart
// from the other failures: the answer's status had arrived, so a caller can
// still judge a refusal by it, whatever the size of its body.
enum class HttpFailureKind {
    no_answer,       // bad URL, unreachable host, TLS, a transfer that broke off, ...
    body_too_large,  // the answer's body grew, or was announced, past the limit
};

struct HttpFailure {
    HttpFailureKind kind = HttpFailureKind::no_answer;
    std::string message;  // the client's description
    long status = 0;      // body_too_large: the status of the answer left unread
};

class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A complete answer, or why there is none: bad URL, unreachable host,
    // refused proxy tunnel, TLS failure, a connection closed or reset before
    // the body was whole, a broken chunked body, a time-out, more than ten
    // redirects, a redirect that would take the request body to another
    // origin; or a body past the size limit, not read any further.
    Result<HttpResponse, HttpFailure> send(const HttpRequest& request);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The system's usual client settings: the 30-second time-out and the body
// limit of an answer read as JSON, or the one given. Test-only seam: the
// environment variables QUARN_TEST_HTTP_TIMEOUT_MS (a positive integer of
// milliseconds) and QUARN_TEST_HTTP_BODY_CAP (a positive integer of bytes)
// replace them, so tests of a slow or flooding server need not wait 30
// seconds or send a gibibyte. Nothing but tests sets them.
HttpClientOptions standard_client_options(std::uint64_t max_body_bytes = k_max_answer_bytes);

// The failure of a send whose answer (of that status) has a body past the
// limit.
HttpFailure body_too_large(std::uint64_t max_body_bytes, long status);

// A 2xx status.
inline bool is_success_status(long status) { return status >= 200 && status <= 299; }

// "404 Not Found"; a code without a registered phrase gives
// "599 <unknown status code>".
std::string status_display(long status);

}  // namespace quarn
