// libcurl behind the HttpClient seam. The transfer runs on the multi interface
// so that this file owns the clock: the time-out first bounds the wait for the
// final answer's status line and headers, then starts again for the body.
// Interim 1xx answers move neither clock, or a server that sends them now and
// then would hold a request for ever. curl's own time-outs would bound the
// whole exchange at once instead.
//
// Redirects are followed here, not by curl, so that this file decides what a
// hop may carry: at most ten of them, the "authorization" header only to the
// origin (scheme, host and port) the request was made to, and a request body
// (a refresh token, a secret's value) never to another origin: such a hop is
// not made. A transfer that does not complete (reset, cut-off body, broken
// chunking, refused proxy tunnel, time-out while reading the body, a body past
// the size limit) is no answer at all: a half answer never reaches a caller.
//
// One client keeps one easy handle; curl_easy_reset between requests keeps its
// live connections, so a client that sends several requests (the registry
// push) reuses them while a client built per call (the request layer) does not.
//
// libcurl is not linked into the program: its header gives the types and
// constants, and the functions come from the library opened when a client is
// first built (see util/shared_library.hpp), so that commands which make no
// request never load the HTTP stack. Each client resolves its own table of
// functions; the library itself is loaded once per process. A missing or
// unusable libcurl makes every send fail with a message that names it.
#include "api/http_client.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "util/os_error.hpp"
#include "util/shared_library.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* k_curl_soname = "libcurl.so.4";

// The libcurl functions this file calls. Named without the "curl_" prefix:
// the header may define the full names as type-checking macros.
struct CurlApi {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_global_cleanup) global_cleanup = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_reset) easy_reset = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_cleanup) url_cleanup = nullptr;
    decltype(&curl_url_set) url_set = nullptr;
    decltype(&curl_url_get) url_get = nullptr;
    decltype(&curl_free) free = nullptr;
};

Result<CurlApi, std::string> load_curl_api() {
    auto library = SharedLibrary::open(k_curl_soname);
    if (!library)
        return Err{"the HTTP library libcurl is not available (" + library.error() +
                   ") — install libcurl 4"};
    CurlApi api;
    SymbolBinder bind(*library);
    bind(api.global_init, "curl_global_init");
    bind(api.global_cleanup, "curl_global_cleanup");
    bind(api.easy_init, "curl_easy_init");
    bind(api.easy_cleanup, "curl_easy_cleanup");
    bind(api.easy_reset, "curl_easy_reset");
    bind(api.easy_setopt, "curl_easy_setopt");
    bind(api.easy_getinfo, "curl_easy_getinfo");
    bind(api.easy_strerror, "curl_easy_strerror");
    bind(api.multi_init, "curl_multi_init");
    bind(api.multi_cleanup, "curl_multi_cleanup");
    bind(api.multi_add_handle, "curl_multi_add_handle");
    bind(api.multi_remove_handle, "curl_multi_remove_handle");
    bind(api.multi_perform, "curl_multi_perform");
    bind(api.multi_info_read, "curl_multi_info_read");
    bind(api.multi_poll, "curl_multi_poll");
    bind(api.slist_append, "curl_slist_append");
    bind(api.slist_free_all, "curl_slist_free_all");
    bind(api.url, "curl_url");
    bind(api.url_cleanup, "curl_url_cleanup");
    bind(api.url_set, "curl_url_set");
    bind(api.url_get, "curl_url_get");
    bind(api.free, "curl_free");
    if (auto bound = bind.status(); !bound)
        return Err{"the HTTP library libcurl is too old or damaged (" + bound.error() +
                   ") — install libcurl 7.66 or later"};
    return api;
}

bool is_token_char(unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A header that could split the request (CR, LF) or that servers refuse is
// never handed to curl, which would send it raw.
bool header_is_sendable(const std::pair<std::string, std::string>& header) {
    if (header.first.empty()) return false;
    for (unsigned char c : header.first)
        if (!is_token_char(c)) return false;
    for (unsigned char c : header.second)
        if (c != '\t' && (c < 32 || c > 126)) return false;
    return true;
}

bool has_header(const HttpHeaders& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return equals_ignoring_ascii_case(h.first, name); });
}

constexpr int k_max_redirects = 10;

// What one exchange collects through curl's callbacks.
struct Transfer {
    HttpResponse response;
    bool expects_body = true;  // false for HEAD, whose Content-Length announces nothing
    std::uint64_t max_body_bytes = k_max_body_bytes;
    bool too_large = false;     // the body grew, or was announced, past the limit
    long status = 0;            // of the answer whose headers are being read
    bool interim = false;       // the headers being read are a 1xx answer's
    bool headers_done = false;  // the final answer's headers are complete
    Clock::time_point headers_done_at;
    // An exception must not cross libcurl's C frames: memory that runs out in
    // a callback stops the transfer there and is thrown once curl returns.
    bool out_of_memory = false;
    std::optional<HttpFileBody> upload;
    std::uint64_t upload_offset = 0;
    // The body could not be read: the system's error, or 0 when the file
    // ended before its size.
    bool upload_failed = false;
    int upload_errno = 0;
    char error[CURL_ERROR_SIZE] = {};  // curl's own description of a failure
};

// A length past the limit is refused before any of the body arrives. A body
// grown piece by piece doubles its buffer and copies it, so a large answer (a
// page of log rows) briefly needs nearly twice its size; with the announced
// length it is received in place. Returns false when the length is refused.
bool admit_length(Transfer& transfer, std::string_view length_text) {
    std::uint64_t length = 0;
    const auto [end, ec] =
        std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
    if (ec != std::errc() || end != length_text.data() + length_text.size()) return true;
    if (length > transfer.max_body_bytes) {
        transfer.too_large = true;
        return false;
    }
    if (length > 0) transfer.response.body.reserve(length);
    return true;
}

// The code of a status line ("HTTP/1.1 404 Not Found"), 0 when it has none.
long status_of_line(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    long status = 0;
    const char* first = line.data() + space + 1;
    std::from_chars(first, line.data() + line.size(), status);
    return status;
}

size_t keep_header(Transfer* transfer, char* data, size_t size, size_t count);

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    try {
        return keep_header(transfer, data, size, count);
    } catch (const std::bad_alloc&) {
        transfer->out_of_memory = true;
        return 0;
    }
}

size_t keep_header(Transfer* transfer, char* data, size_t size, size_t count) {
    std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (after an interim 1xx, or a proxy's answer to
        // CONNECT) starts afresh.
        transfer->response.headers.clear();
        transfer->headers_done = false;
        transfer->status = status_of_line(line);
        // "HTTP/1.1 102 Processing": an answer that a final one follows.
        transfer->interim = transfer->status >= 100 && transfer->status <= 199;
        return line.size();
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) {
        if (!transfer->interim) {
            transfer->headers_done = true;
            transfer->headers_done_at = Clock::now();
        }
        return size * count;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return size * count;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    const std::string_view name = line.substr(0, colon);
    if (equals_ignoring_ascii_case(name, "content-length") && transfer->expects_body &&
        !transfer->interim && !admit_length(*transfer, value))
        return 0;
    transfer->response.headers.emplace_back(std::string(name), std::string(value));
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    if (size * count > transfer->max_body_bytes - transfer->response.body.size()) {
        transfer->too_large = true;
        return 0;
    }
    try {
        transfer->response.body.append(data, size * count);
    } catch (const std::bad_alloc&) {
        transfer->out_of_memory = true;
        return 0;
    }
    return size * count;
}

size_t on_upload(char* buffer, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const HttpFileBody& file = *transfer->upload;
    const std::uint64_t left = file.size - transfer->upload_offset;
    const auto want = static_cast<size_t>(std::min<std::uint64_t>(left, size * count));
    if (want == 0) return 0;
    ssize_t n = 0;
    do {
        n = ::pread(file.fd, buffer, want, static_cast<off_t>(transfer->upload_offset));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        transfer->upload_failed = true;
        transfer->upload_errno = n < 0 ? errno : 0;
        return CURL_READFUNC_ABORT;
    }
    transfer->upload_offset += static_cast<std::uint64_t>(n);
    return static_cast<size_t>(n);
}

// curl rewinds the body when it must send the request again (a redirect that
// keeps the method, a retried connection).
int on_upload_seek(void* user, curl_off_t offset, int origin) {
    auto* transfer = static_cast<Transfer*>(user);
    if (origin != SEEK_SET || offset < 0 ||
        static_cast<std::uint64_t>(offset) > transfer->upload->size)
        return CURL_SEEKFUNC_CANTSEEK;
    transfer->upload_offset = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

struct SlistDeleter {
    decltype(&curl_slist_free_all) free_all;
    void operator()(curl_slist* list) const { free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Slist build_header_list(const CurlApi& curl, const HttpRequest& request) {
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers) {
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl.slist_append(list, line.c_str());
    }
    // curl would otherwise add its own: a form content type on POST and an
    // Expect: 100-continue on larger bodies.
    if (!has_header(request.headers, "content-type"))
        list = curl.slist_append(list, "Content-Type:");
    list = curl.slist_append(list, "Expect:");
    return Slist(list, SlistDeleter{curl.slist_free_all});
}

HttpFailure no_answer(std::string message) {
    return HttpFailure{.kind = HttpFailureKind::no_answer, .message = std::move(message)};
}

std::string millis_text(std::chrono::milliseconds ms) { return std::to_string(ms.count()) + " ms"; }

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a request goes, as far as credentials care.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

std::optional<std::string> url_part(const CurlApi& curl, CURLU* url, CURLUPart part,
                                    unsigned flags) {
    char* text = nullptr;
    if (curl.url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string copy(text);
    curl.free(text);
    return copy;
}

std::optional<Origin> origin_of(const CurlApi& curl, const std::string& text) {
    CURLU* url = curl.url();
    if (url == nullptr) return std::nullopt;
    std::optional<Origin> origin;
    if (curl.url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        auto scheme = url_part(curl, url, CURLUPART_SCHEME, 0);
        auto host = url_part(curl, url, CURLUPART_HOST, 0);
        auto port = url_part(curl, url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
        if (scheme && host && port) {
            std::transform(host->begin(), host->end(), host->begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            origin = Origin{*scheme, *host, *port};
        }
    }
    curl.url_cleanup(url);
    return origin;
}

void drop_headers(HttpHeaders& headers, std::string_view name) {
    std::erase_if(headers,
                  [&](const auto& h) { return equals_ignoring_ascii_case(h.first, name); });
}

bool carries_body(const HttpRequest& request) {
    return !request.body.empty() || request.body_file.has_value();
}

// The request of the next hop. A 303, and a 301/302 answering a POST, turn the
// request into a GET without a body, as browsers do. Credentials stay with
// their origin: toward another one (another host or port, or http after
// https) the "authorization" header stays behind, and a hop that would still
// carry the body (a refresh token, a secret's value) is not made at all.
Result<HttpRequest, HttpFailure> next_hop(const CurlApi& curl, const HttpRequest& current,
                                          long status, std::string target) {
    HttpRequest next = current;
    next.url = std::move(target);
    const bool becomes_get = (status == 303 && current.method != "HEAD") ||
                             ((status == 301 || status == 302) && current.method == "POST");
    if (becomes_get) {
        next.method = "GET";
        next.body.clear();
        next.body_file.reset();
        drop_headers(next.headers, "content-type");
        drop_headers(next.headers, "content-length");
    }
    const auto from = origin_of(curl, current.url);
    const auto to = origin_of(curl, next.url);
    if (from && to && *from == *to) return next;
    if (carries_body(next))
        return Err{no_answer("a redirect to another origin would carry the request body there")};
    drop_headers(next.headers, "authorization");
    return next;
}

}  // namespace

struct HttpClient::Impl {
    HttpClientOptions options;
    CurlApi curl;
    std::string unusable;  // why this client cannot send, when it cannot
    CURL* easy = nullptr;
    CURLM* multi = nullptr;

    void configure(const HttpRequest& request, Transfer& transfer, curl_slist* headers) {
        curl.easy_reset(easy);
        curl.easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl.easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
        curl.easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
        curl.easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error);
        curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        // Only the web: a base URL such as file:// or gopher:// is refused
        // instead of read.
#if LIBCURL_VERSION_NUM >= 0x075500
        curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
#else
        curl.easy_setopt(easy, CURLOPT_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
#endif
        const std::string& method = request.method;
        if (method == "GET") {
            curl.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl.easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (request.body_file) {
            set_file_body(transfer);
            if (method != "PUT") curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else {
            if (method == "POST") {
                curl.easy_setopt(easy, CURLOPT_POST, 1L);
            } else {
                curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
            }
            if (method == "POST" || !request.body.empty()) {
                curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(request.body.size()));
                curl.easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
            }
        }
    }

    // The body comes from the file through the read callback; upload mode
    // sends PUT unless a custom method replaces it.
    void set_file_body(Transfer& transfer) {
        curl.easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl.easy_setopt(easy, CURLOPT_INFILESIZE_LARGE,
                         static_cast<curl_off_t>(transfer.upload->size));
        curl.easy_setopt(easy, CURLOPT_READFUNCTION, on_upload);
        curl.easy_setopt(easy, CURLOPT_READDATA, &transfer);
        curl.easy_setopt(easy, CURLOPT_SEEKFUNCTION, on_upload_seek);
        curl.easy_setopt(easy, CURLOPT_SEEKDATA, &transfer);
    }

    // Drives the transfer until it ends or a time-out passes. Returns curl's
    // result, or nullopt when the clock ran out.
    std::optional<CURLcode> drive(Transfer& transfer) {
        const auto started = Clock::now();
        int running = 1;
        while (true) {
            curl.multi_perform(multi, &running);
            if (transfer.out_of_memory) throw std::bad_alloc();
            int queued = 0;
            while (CURLMsg* msg = curl.multi_info_read(multi, &queued))
                if (msg->msg == CURLMSG_DONE) return msg->data.result;
            if (running == 0) return CURLE_OK;
            const auto now = Clock::now();
            const auto since = transfer.headers_done ? transfer.headers_done_at : started;
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - since);
            if (elapsed >= options.timeout) return std::nullopt;
            const auto left = options.timeout - elapsed;
            const int wait_ms = static_cast<int>(std::min<long long>(left.count(), 100));
            curl.multi_poll(multi, nullptr, 0, std::max(wait_ms, 1), nullptr);
        }
    }

    std::string describe(CURLcode code, const Transfer& transfer) const {
        if (transfer.error[0] != '\0') return std::string(transfer.error);
        return std::string(curl.easy_strerror(code));
    }

    // One request and its whole answer, with the URL a redirect points to
    // (when the answer has a Location). Anything short of a complete answer
    // fails with a description of what went wrong.
    Result<std::pair<HttpResponse, std::optional<std::string>>, HttpFailure> exchange(
        const HttpRequest& request) {
        Transfer transfer;
        transfer.upload = request.body_file;
        transfer.expects_body = request.method != "HEAD";
        transfer.max_body_bytes = options.max_body_bytes;
        Slist headers = build_header_list(curl, request);
        configure(request, transfer, headers.get());
        curl.multi_add_handle(multi, easy);
        const std::optional<CURLcode> code = drive(transfer);
        curl.multi_remove_handle(multi, easy);
        if (transfer.upload_failed) {
            return Err{no_answer("reading the request body: " +
                                 (transfer.upload_errno != 0
                                      ? os_error_text(transfer.upload_errno)
                                      : std::string("the file is shorter than its size")))};
        }

        if (transfer.too_large) return Err{body_too_large(options.max_body_bytes, transfer.status)};
        if (!code) {
            return Err{no_answer("timed out after " + millis_text(options.timeout) +
                                 (transfer.headers_done ? " reading the body" : ""))};
        }
        if (*code != CURLE_OK) return Err{no_answer(describe(*code, transfer))};
        if (!transfer.headers_done) return Err{no_answer("no response received")};
        long status = 0;
        curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 100 || status > 999) return Err{no_answer("the answer had no HTTP status")};
        transfer.response.status = status;
        std::optional<std::string> target;
        char* redirect = nullptr;
        if (curl.easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK &&
            redirect != nullptr)
            target = std::string(redirect);
        return std::pair{std::move(transfer.response), std::move(target)};
    }
};

HttpClient::HttpClient(HttpClientOptions options) : m_impl(std::make_unique<Impl>()) {
    m_impl->options = options;
    auto curl = load_curl_api();
    if (!curl) {
        m_impl->unusable = std::move(curl.error());
        return;
    }
    m_impl->curl = *curl;
    // Reference-counted by curl: every client holds one reference.
    m_impl->curl.global_init(CURL_GLOBAL_DEFAULT);
    m_impl->easy = m_impl->curl.easy_init();
    m_impl->multi = m_impl->curl.multi_init();
    if (m_impl->easy == nullptr || m_impl->multi == nullptr)
        m_impl->unusable = "libcurl could not set up a transfer (out of memory?)";
}

HttpClient::~HttpClient() {
    const CurlApi& curl = m_impl->curl;
    if (curl.global_init == nullptr) return;
    if (m_impl->multi != nullptr) curl.multi_cleanup(m_impl->multi);
    if (m_impl->easy != nullptr) curl.easy_cleanup(m_impl->easy);
    curl.global_cleanup();
}

Result<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request) {
    if (!m_impl->unusable.empty()) return Err{no_answer(m_impl->unusable)};
    for (const auto& header : request.headers)
        if (!header_is_sendable(header))
            return Err{no_answer("invalid header \"" + header.first + "\": not sendable")};
    HttpRequest hop = request;
    for (int followed = 0;; ++followed) {
        auto answer = m_impl->exchange(hop);
        if (!answer) return Err{std::move(answer).error()};
        auto& [response, target] = answer.value();
        if (!m_impl->options.follow_redirects || !is_redirect_status(response.status) || !target)
            return std::move(response);
        if (followed == k_max_redirects)
            return Err{no_answer("too many redirects (more than " +
                                 std::to_string(k_max_redirects) + ")")};
        auto next = next_hop(m_impl->curl, hop, response.status, *std::move(target));
        if (!next) return Err{std::move(next).error()};
        hop = std::move(next).value();
    }
}

}  // namespace quarn
